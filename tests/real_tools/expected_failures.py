"""Cases of the real-tool tests that fail with today's program, each with the
reason. A case named here must fail; take it out once its fix lands (the
suite reports a listed case that passes as a problem)."""

IM_SWAP = ("ImageMagick 6.9.11 ignores the R G B A masks of the 32-bit export when it opens it and reads the "
           "pixels as B G R A, so red and blue arrive swapped in what it saves; the import takes the file as its "
           "masks say. The export keeps its R G B A masks, which Pillow and nvdecompress read correctly: a "
           "limitation of that ImageMagick, worked around with -channel RGBA -separate -swap 0,2 -combine")

EXPECTED_FAILURES = {
    "tex/rgba-1-convert-dds": IM_SWAP,
    "tex/rgba-3-convert-dds": IM_SWAP,
    "tex/rgba-7-convert-dds": IM_SWAP,
}
