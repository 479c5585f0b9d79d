// Mirror, flip and quarter turns of a 24-bit bitmap, in place. Each routine raises the bitmap's
// change notification afterwards; an empty bitmap passes through unchanged. Working memory is
// freed before the routine returns; when it cannot be had, EOutOfMemory is raised.
#pragma once

class TBitmap;

// Pixel (x, y) goes to (W - 1 - x, y). Works through a row buffer of W x 3 bytes.
void MirrorBitmap(TBitmap& bitmap);
// Pixel (x, y) goes to (x, H - 1 - y). Works through a temporary bitmap of W x H.
void FlipBitmap(TBitmap& bitmap);
// Quarter turn counter-clockwise: pixel (x, y) goes to (y, W - 1 - x); the size becomes H x W.
void RotateBitmapLeft(TBitmap& bitmap);
// Quarter turn clockwise: pixel (x, y) goes to (H - 1 - y, x); the size becomes H x W.
void RotateBitmapRight(TBitmap& bitmap);

// True when the transforms use the processor's SSSE3 instructions: when it has them, unless the
// environment variable LUMOSKOP_NO_SSSE3 is set, which lets the plain path run (and be tested) on
// any machine. Read once, at the first transform.
bool TransformsUseSsse3();
