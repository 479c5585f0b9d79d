// ICC profiles made with Little CMS for the fixtures: what cameras, phones and printers embed,
// and what a colour daemon sets for a display.
#pragma once

#include <QByteArray>

// An RGB profile with Adobe RGB (1998)'s primaries and white point and a gamma of 2.2: a wide
// gamut, so that its pictures look dull when shown without conversion.
QByteArray WideGamutRgbProfile();
// Little CMS's own sRGB profile.
QByteArray SrgbProfile();
// A grey profile with a linear tone curve (a grey picture tagged so looks much darker converted).
QByteArray LinearGreyProfile();
// A CMYK output profile (CMYK to Lab through a small grid), as a printer's: the inks of a simple
// model, so that conversion visibly differs from the naive one.
QByteArray CmykProfile();
// A display's profile: sRGB's primaries with a gamma of 1.8 (an older display's calibration).
QByteArray DisplayGamma18Profile();
