// The in-memory DDS image and its file layout.
#pragma once
