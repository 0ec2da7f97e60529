// Intel HEX to flat binary image, shared by varnock and varnock1: the one
// place where the format and the image meet.
#pragma once

#include "image/image.h"
#include "types.h"

#include <cstdio>

// Reads infile up to the end record (length 00, type 00 or 01) into img,
// with every gap below img.len holding o.fill; infile stays open.  The end
// record's checksum is not read.  The input is taken as its descriptor
// hands it over, so that a pipe or terminal is done with as soon as the
// end record's type is in.
result convert(FILE *infile, image &img, const opts &o = opts());
