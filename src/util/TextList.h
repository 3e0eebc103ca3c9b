// Text lists: ordered lines saved to and loaded from text files with encodings.
#pragma once
