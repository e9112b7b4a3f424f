#include "Halving.h"

#include "PixelBuffer.h"
#include "core/EngineError.h"
#include "core/WorkPools.h"

#include <QtConcurrent>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace Halving {

namespace {

constexpr int lobes = 3;
// Taps per output pixel: the kernel, stretched by 2, reaches 2 * lobes input pixels either way.
constexpr int taps = 4 * lobes;
constexpr int reach = taps / 2 - 1; // the first tap of output x is input 2x - reach
constexpr int bandRows = 32;

// Weights of input pixels 2x - 5 … 2x + 6 for output pixel x, whose centre lies at 2x + 0.5.
std::array<float, taps> weights()
{
    const auto sinc = [](double x) { return x == 0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x); };
    std::array<double, taps> raw{};
    double sum = 0;
    for (int k = 0; k < taps; ++k) {
        const double t = (k - reach - 0.5) / 2.0;
        raw[size_t(k)] = sinc(t) * sinc(t / lobes);
        sum += raw[size_t(k)];
    }
    std::array<float, taps> normalised{};
    for (int k = 0; k < taps; ++k)
        normalised[size_t(k)] = float(raw[size_t(k)] / sum);
    return normalised;
}

const std::array<float, taps>& kernel()
{
    static const std::array<float, taps> w = weights();
    return w;
}

// One source row as four floats per pixel, colour premultiplied by alpha when there is alpha.
void loadRow(const QImage& source, int y, bool premultiply, float* out)
{
    const uchar* row = source.constScanLine(y);
    const int values = 4 * source.width();
    if (!premultiply) {
        for (int i = 0; i < values; ++i)
            out[i] = float(row[i]);
        return;
    }
    constexpr float toUnit = 1.0f / 255.0f;
    for (int i = 0; i < values; i += 4) {
        const float a = float(row[i + 3]);
        const float f = a * toUnit;
        out[i] = float(row[i]) * f;
        out[i + 1] = float(row[i + 1]) * f;
        out[i + 2] = float(row[i + 2]) * f;
        out[i + 3] = a;
    }
}

// A pixel's four samples as one vector, so the filter works on them at once.
using Pixel = float __attribute__((vector_size(16)));

Pixel pixelAt(const float* in)
{
    Pixel p;
    std::memcpy(&p, in, sizeof p);
    return p;
}

// The row filtered across: `width` output pixels from `inWidth` input pixels. The kernel is
// symmetric, so mirrored taps are added before they are weighed.
void filterAcross(const float* in, int inWidth, int width, float* out)
{
    const std::array<float, taps>& w = kernel();
    const auto clamped = [inWidth](int x) { return std::clamp(x, 0, inWidth - 1); };
    for (int x = 0; x < width; ++x) {
        const int first = 2 * x - reach;
        Pixel sum = {0, 0, 0, 0};
        if (first >= 0 && first + taps <= inWidth) {
            const float* p = in + 4 * first;
            for (int k = 0; k < taps / 2; ++k)
                sum += w[size_t(k)] * (pixelAt(p + 4 * k) + pixelAt(p + 4 * (taps - 1 - k)));
        } else {
            for (int k = 0; k < taps; ++k)
                sum += w[size_t(k)] * pixelAt(in + 4 * clamped(first + k));
        }
        std::memcpy(out + 4 * x, &sum, sizeof sum);
    }
}

// The twelve rows filtered across, combined down, mirrored pairs first, a pixel at a time.
void filterDown(const std::array<const float*, taps>& rows, int width, float* out)
{
    const std::array<float, taps>& w = kernel();
    for (int i = 0; i < 4 * width; i += 4) {
        Pixel sum = {0, 0, 0, 0};
        for (int k = 0; k < taps / 2; ++k)
            sum += w[size_t(k)] *
                   (pixelAt(rows[size_t(k)] + i) + pixelAt(rows[size_t(taps - 1 - k)] + i));
        std::memcpy(out + i, &sum, sizeof sum);
    }
}

std::uint8_t toByte(float v)
{
    return std::uint8_t(std::clamp(v + 0.5f, 0.0f, 255.0f));
}

// Output rows [first, last): each combines twelve rows filtered across, kept in a ring so every
// source row is filtered once per band.
struct Target {
    uchar* bits;
    qsizetype bytesPerLine;
    int width;
};

void halveBand(const QImage& source, bool alpha, const Target& target, int first, int last)
{
    const int inWidth = source.width();
    const int width = target.width;
    std::vector<float> loaded(size_t(4) * size_t(inWidth));
    std::vector<float> ring(size_t(taps) * 4 * size_t(width));
    std::vector<float> sum(size_t(4) * size_t(width));
    const auto ringRow = [&](int y) {
        return ring.data() + size_t((y % taps + taps) % taps) * 4 * size_t(width);
    };
    int filtered = 2 * first - reach; // the next source row (unclamped index) to filter
    for (int y = first; y < last; ++y) {
        const int top = 2 * y - reach;
        for (; filtered < top + taps; ++filtered) {
            loadRow(source, std::clamp(filtered, 0, source.height() - 1), alpha, loaded.data());
            filterAcross(loaded.data(), inWidth, width, ringRow(filtered));
        }
        std::array<const float*, taps> rows;
        for (int k = 0; k < taps; ++k)
            rows[size_t(k)] = ringRow(top + k);
        filterDown(rows, width, sum.data());
        uchar* out = target.bits + qsizetype(y) * target.bytesPerLine;
        for (int x = 0; x < width; ++x) {
            const float* p = sum.data() + 4 * x;
            const std::uint8_t a = alpha ? toByte(p[3]) : 255;
            // Straight colour again; negative lobes may overshoot, so colour is kept within alpha.
            const float f = alpha ? (a ? 255.0f / float(a) : 0.0f) : 1.0f;
            const float limit = alpha ? float(a) : 255.0f;
            for (int c = 0; c < 3; ++c)
                out[4 * x + c] = toByte(std::clamp(p[c], 0.0f, limit) * f);
            out[4 * x + 3] = a;
        }
    }
}

} // namespace

QImage halve(const QImage& image)
{
    const int width = image.width() / 2;
    const int height = image.height() / 2;
    if (image.isNull() || width <= 0 || height <= 0)
        throw ImageError::outOfMemory();
    const bool alpha = image.hasAlphaChannel();
    const QImage::Format readable = alpha ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888;
    const QImage source = image.format() == readable ? image : image.convertToFormat(readable);
    QImage target(width, height, readable);
    if (source.isNull() || target.isNull())
        throw ImageError::outOfMemory();
    target.setColorSpace(image.colorSpace().isValid() ? image.colorSpace() : sRGB());
    QList<int> bands;
    for (int y = 0; y < height; y += bandRows)
        bands.append(y);
    // Each band writes rows of its own.
    const Target rows{target.bits(), target.bytesPerLine(), width};
    QtConcurrent::blockingMap(&WorkPools::parts(), bands, [&](int first) {
        halveBand(source, alpha, rows, first, std::min(height, first + bandRows));
    });
    return target;
}

} // namespace Halving
