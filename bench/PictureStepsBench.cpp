/*
 * Times three image steps on a synthetic 4000x3000 picture, each beside the conversion it
 * replaces, and reports the median wall-clock seconds. secondsOf runs a closure several times and
 * hands the per-run seconds to median. photo builds the pixel data the colour and halving timings
 * start from; the transparent-fill timing builds its own ellipse buffer. benchPictureSteps runs
 * the fill, profile and halving timings in that order, and the static registration at the end
 * enters them under "picture steps".
 */
#include "Bench.h"

#include "IccFixtures.h"
#include "core/RegularFile.h"
#include "imageio/EmbeddedProfile.h"
#include "imageio/Halving.h"
#include "imageio/IccTransform.h"
#include "imageio/ImageLoader.h"
#include "imageio/ImageResolution.h"
#include "imageio/PixelBuffer.h"
#include "sr/TransparentFill.h"

#include <QElapsedTimer>
#include <QImageReader>
#include <QTemporaryDir>
#include <functional>

// The steps that keep a picture's colours right and its edges clean, each on a 12-megapixel
// photo (or its 4x enlargement for the halving), beside what they replace.

namespace {

// 4000 x 3000 is 12,000,000 pixels, the 12 MP the reports name; the halving input is 4x each side,
// 16000 x 12000 = 192 MP.
constexpr int width = 4000;
constexpr int height = 3000;

// Each run is timed on its own from QElapsedTimer's nanoseconds, converted to seconds. With the
// default of 3 runs, median receives three samples.
double secondsOf(const std::function<void()>& run, int times = 3)
{
    std::vector<double> samples;
    for (int i = 0; i < times; ++i) {
        QElapsedTimer timer;
        timer.start();
        run();
        samples.push_back(double(timer.nsecsElapsed()) / 1e9);
    }
    return median(samples);
}

// Three decimals and a unit, e.g. 0.12345 becomes "0.123 s".
QString seconds(double value)
{
    return QString::number(value, 'f', 3) + QStringLiteral(" s");
}

// Writes every pixel as a 32-bit QRgb through the scanline, so it needs a four-byte-per-pixel
// format such as the two the callers pass. The channel values mix position-dependent terms, so
// neighbouring pixels differ.
QImage photo(int w, int h, QImage::Format format)
{
    QImage image(w, h, format);
    for (int y = 0; y < h; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            row[x] = qRgb((x / 16 + (x * y) % 23) % 256, (y / 12 + x % 17) % 256,
                          ((x + y) / 28 + (x ^ y) % 11) % 256);
    }
    return image;
}

// A logo on transparency: an opaque ellipse with a soft rim, two thirds of the picture clear.
void benchTransparentFill()
{
    PixelBuffer logo(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Dividing by 30% of each side gives an ellipse with half-axes of 1200 and 900 pixels,
            // where hypot(dx, dy) is 1.
            const double dx = (x - width / 2.0) / (width * 0.3);
            const double dy = (y - height / 2.0) / (height * 0.3);
            // Alpha ramps only in a thin rim: hypot 1 gives 0, hypot 0.975 or less gives 1. For
            // example, hypot 0.9875 gives 0.5, which becomes alpha 128.
            const double edge = std::clamp((1.0 - std::hypot(dx, dy)) * 40.0, 0.0, 1.0);
            std::uint8_t* p = logo.row(y) + 4 * x;
            // The x and y coordinates wrap modulo 256 in the uint8 conversion, so the hidden
            // colour still varies.
            p[0] = std::uint8_t(x);
            p[1] = std::uint8_t(y);
            p[2] = 90;
            p[3] = std::uint8_t(std::lround(edge * 255));
        }
    const double fill = secondsOf([&] { TransparentFill::fromNearestVisible(logo); });
    report(QStringLiteral("  transparent fill, 12 MP logo: %1").arg(seconds(fill)));
}

void benchProfiles()
{
    const QImage source = photo(width, height, QImage::Format_RGB32);
    const QByteArray table = IccFixtures::lutRgbProfile();
    const double lut = secondsOf([&] {
        QImage image = source.copy();
        IccTransform::toSRGB(image, table);
    });
    const double matrix = secondsOf([&] {
        QImage image = source.copy();
        // Tagged as AdobeRgb so that Qt converts by its own matrix path to sRGB.
        image.setColorSpace(QColorSpace::AdobeRgb);
        image.convertToColorSpace(sRGB());
    });
    const double copy = secondsOf([&] { QImage image = source.copy(); });
    report(QStringLiteral("  lookup-table profile, 12 MP: %1 (Qt's matrix conversion %2; both "
                          "include a %3 copy)")
               .arg(seconds(lut), seconds(matrix), seconds(copy)));

    QTemporaryDir dir;
    const QString plain = dir.filePath("plain.jpg");
    // Written at quality 90 with no embedded profile, so the header read finds none.
    source.save(plain, "jpeg", 90);
    // Times opening the file and reading both headers; it is reported in milliseconds (seconds x
    // 1e3, two decimals).
    const double headers = secondsOf([&] {
        const RegularFile file(plain);
        EmbeddedProfile::of(*file.device());
        ImageResolution::of(file);
    });
    report(QStringLiteral("  a plain 12 MP JPEG's profile and resolution read: %1 ms")
               .arg(headers * 1e3, 0, 'f', 2));

    const QString path = dir.filePath("press.jpg");
    // Four channels per pixel, embedded in a JPEG together with a CMYK profile.
    const QByteArray ink = IccFixtures::patches(width, height, 4);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(IccFixtures::jpeg(ink, width, height, 4, IccFixtures::cmykProfile()));
    file.close();
    const double managed = secondsOf([&] { ImageLoader::load(path); });
    // A bare QImageReader decode is the baseline, with no profile applied.
    const double naive = secondsOf([&] { QImageReader(path).read(); });
    report(QStringLiteral("  CMYK JPEG with profile, 12 MP: load %1 (Qt's unmanaged decode %2)")
               .arg(seconds(managed), seconds(naive)));
}

void benchHalving()
{
    // Built at 4x so that halving yields 8000 x 6000.
    const QImage enlarged = photo(4 * width, 4 * height, QImage::Format_RGBX8888);
    const double lanczos = secondsOf([&] { Halving::halve(enlarged); });
    const double box = secondsOf([&] {
        // Qt's smooth scaling to the same 8000 x 6000 size is the comparison.
        const QImage half =
            enlarged.scaled(2 * width, 2 * height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    });
    report(QStringLiteral("  halving the 4x result of 12 MP (192 MP): Lanczos %1, 2x2 box %2")
               .arg(seconds(lanczos), seconds(box)));
}

void benchPictureSteps()
{
    benchTransparentFill();
    benchProfiles();
    benchHalving();
}

// A namespace-scope object, so registration happens during static initialisation.
const BenchRegistration registration("picture steps", benchPictureSteps);

} // namespace
