// What the end-to-end tests ask of a screen's pixels, for the X tool (measure_colour) and the
// Wayland one (check_shot) alike. Each prints its answer on one line for the scripts.
#pragma once

#include <QImage>
#include <QRect>

// Prints the bounding box "x y width height" of the pixels of colour wanted (red, green, blue;
// each channel within tolerance) in shot (32-bit), or "keine" when there are none.
void PrintBoundingBox(const QImage& shot, const int wanted[3], int tolerance);

// Whether area of shot (32-bit) holds a one-pixel checkerboard: every horizontally and vertically
// neighbouring pair one black and one white pixel (with room for the codec's error, none for the
// window's grey). Prints how many pairs are, of how many, the corner's colour, the first pairs
// that are not and the first columns of the area's top row whose right neighbour is alike (a
// dropped or doubled column shows as one, a seam as the last, blocks as every other), so that a
// failure says where the pattern ends; an area that does not fit says so.
bool CheckCheckerboard(const QImage& shot, const QRect& area);
