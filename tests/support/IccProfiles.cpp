/*
 * Builds ICC profiles in memory with Little CMS and returns each as the bytes to embed. Every
 * public function puts a profile handle together, the RGB ones with their own primaries through
 * RgbWithGamma, and passes it to Saved, which serialises and closes it. A handle must be complete,
 * with its description and tags written, before it goes to Saved, and must not be used afterwards.
 */
#include "support/IccProfiles.h"

#include <lcms2.h>

#include <array>
#include <vector>

namespace {

// Saves the profile to bytes and closes it.
QByteArray Saved(cmsHPROFILE profile) {
    QByteArray bytes;
    cmsUInt32Number size = 0;
    // The first call has no buffer and only reports the size needed; the second, below, fills the
    // bytes. A null profile or a size of 0 leaves the result empty.
    if (profile != nullptr && cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
        bytes.resize(static_cast<qsizetype>(size));
        cmsSaveProfileToMem(profile, bytes.data(), &size);
    }
    if (profile != nullptr) {
        cmsCloseProfile(profile);
    }
    return bytes;
}

// Little CMS writes its own copy of the description into the profile, so the text object is freed
// here.
void Describe(cmsHPROFILE profile, const wchar_t* text) {
    cmsMLU* description = cmsMLUalloc(nullptr, 1);
    cmsMLUsetWide(description, "en", "US", text);
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, description);
    cmsMLUfree(description);
}

cmsHPROFILE RgbWithGamma(const cmsCIExyYTRIPLE& primaries, double gamma, const wchar_t* text) {
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
    // All three channels point at one curve, which is therefore freed once and not three times.
    // The profile keeps its own copies.
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    Describe(profile, text);
    return profile;
}

}  // namespace

QByteArray WideGamutRgbProfile() {
    const cmsCIExyYTRIPLE adobe = {
        {0.6400, 0.3300, 1.0}, {0.2100, 0.7100, 1.0}, {0.1500, 0.0600, 1.0}};
    return Saved(RgbWithGamma(adobe, 2.2, L"Wide gamut RGB (test)"));
}

QByteArray SrgbProfile() {
    return Saved(cmsCreate_sRGBProfile());
}

QByteArray LinearGreyProfile() {
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), linear);
    cmsFreeToneCurve(linear);
    Describe(profile, L"Linear grey (test)");
    return Saved(profile);
}

QByteArray CmykProfile() {
    // A placeholder has no header values or tags, so version, class and colour spaces are set by
    // hand.
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(profile, 2.4);
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsSetColorSpace(profile, cmsSigCmykData);
    cmsSetPCS(profile, cmsSigLabData);
    Describe(profile, L"Simple CMYK (test)");
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    // Lab of each corner of the CMYK cube (3 grid points a side): each ink takes away its share
    // of light, black most, with a warm cast so that the result is not the naive formula's.
    constexpr int kPoints = 3;
    std::vector<cmsUInt16Number> table;
    // The grid expects the last ink to vary fastest, so black must stay the innermost loop. The
    // table ends with 81 nodes of 3 values, 243 in all.
    for (int c = 0; c < kPoints; ++c) {
        for (int m = 0; m < kPoints; ++m) {
            for (int y = 0; y < kPoints; ++y) {
                for (int k = 0; k < kPoints; ++k) {
                    const double fc = c / 2.0;
                    const double fm = m / 2.0;
                    const double fy = y / 2.0;
                    const double fk = k / 2.0;
                    cmsCIELab lab;
                    lab.L = 96.0 * (1 - 0.55 * fc - 0.45 * fm - 0.1 * fy) * (1 - 0.85 * fk);
                    lab.a = 2.0 - 35.0 * fc + 60.0 * fm - 5.0 * fy;
                    lab.b = 4.0 - 45.0 * fc - 5.0 * fm + 75.0 * fy;
                    // Cyan, magenta and yellow all full give 96 * (1 - 1.1) = -9.6, below what Lab
                    // allows; such nodes become 3.
                    lab.L = lab.L < 3 ? 3 : lab.L;
                    std::array<cmsUInt16Number, 3> encoded{};
                    cmsFloat2LabEncoded(encoded.data(), &lab);
                    table.insert(table.end(), encoded.begin(), encoded.end());
                }
            }
        }
    }
    cmsPipeline* toLab = cmsPipelineAlloc(nullptr, 4, 3);
    // The pipeline takes over the stage and frees it with itself, and the stage has its own copy
    // of the table.
    cmsPipelineInsertStage(toLab, cmsAT_BEGIN,
                           cmsStageAllocCLut16bit(nullptr, kPoints, 4, 3, table.data()));
    cmsWriteTag(profile, cmsSigAToB0Tag, toLab);
    cmsPipelineFree(toLab);
    return Saved(profile);
}

QByteArray DisplayGamma18Profile() {
    const cmsCIExyYTRIPLE srgb = {
        {0.6400, 0.3300, 1.0}, {0.3000, 0.6000, 1.0}, {0.1500, 0.0600, 1.0}};
    cmsHPROFILE profile = RgbWithGamma(srgb, 1.8, L"Display gamma 1.8 (test)");
    cmsSetDeviceClass(profile, cmsSigDisplayClass);
    return Saved(profile);
}
