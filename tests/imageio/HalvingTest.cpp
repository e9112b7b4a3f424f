#include "imageio/Halving.h"
#include "core/EngineError.h"

#include <QColor>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// Vertical stripes: grey 128 plus a sine of `amplitude` at `cyclesPerPixel` across.
QImage stripes(double cyclesPerPixel, double amplitude, int width = 200, int height = 16)
{
    QImage image(width, height, QImage::Format_RGBX8888);
    for (int x = 0; x < width; ++x) {
        const int v = int(std::lround(128 + amplitude * std::sin(2 * M_PI * cyclesPerPixel * x)));
        for (int y = 0; y < height; ++y)
            image.setPixelColor(x, y, QColor(v, v, v));
    }
    return image;
}

// Standard deviation of the green channel along the middle row, away from the edges.
double spread(const QImage& image)
{
    const int y = image.height() / 2;
    const int margin = 8;
    double sum = 0;
    double squares = 0;
    const int count = image.width() - 2 * margin;
    for (int x = margin; x < image.width() - margin; ++x) {
        const double v = image.pixelColor(x, y).green();
        sum += v;
        squares += v * v;
    }
    const double mean = sum / count;
    return std::sqrt(std::max(0.0, squares / count - mean * mean));
}

} // namespace

// Detail finer than the half-size picture can hold must go, not fold back as coarser moiré;
// detail it can hold must stay.
TEST(Halving, RemovesWhatTheHalfSizeCannotHoldAndKeepsTheRest)
{
    // 0.4 cycles per pixel is 0.8 per pixel once halved: beyond 0.5 it would alias to 0.2.
    const double amplitude = 100;
    const QImage fine = Halving::halve(stripes(0.4, amplitude));
    ASSERT_EQ(fine.size(), QSize(100, 8));
    EXPECT_LT(spread(fine), 0.05 * amplitude / std::sqrt(2.0));

    const QImage coarse = Halving::halve(stripes(0.05, amplitude));
    EXPECT_NEAR(spread(coarse), amplitude / std::sqrt(2.0), 0.03 * amplitude);

    QImage flat(9, 7, QImage::Format_RGB32);
    flat.fill(QColor(10, 200, 255));
    const QImage half = Halving::halve(flat);
    ASSERT_EQ(half.size(), QSize(4, 3));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            ASSERT_EQ(half.pixelColor(x, y), QColor(10, 200, 255));
    EXPECT_FALSE(half.hasAlphaChannel());
}

// Colour under transparent pixels never bleeds into the edge.
TEST(Halving, FiltersAlphaPremultiplied)
{
    QImage image(40, 20, QImage::Format_RGBA8888);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            image.setPixelColor(x, y, x < 20 ? QColor(255, 0, 0, 0) : QColor(0, 0, 255, 255));
    const QImage half = Halving::halve(image);
    ASSERT_EQ(half.format(), QImage::Format_RGBA8888);
    bool edge = false;
    for (int x = 0; x < 20; ++x) {
        const QColor c = half.pixelColor(x, 5);
        if (c.alpha() == 0)
            continue;
        edge = edge || c.alpha() < 255;
        EXPECT_EQ(c.red(), 0) << x;
        EXPECT_GE(c.blue(), 230) << x; // a faint ring of alpha 1 holds blue only roughly
    }
    EXPECT_TRUE(edge);
    EXPECT_EQ(half.pixelColor(2, 5).alpha(), 0);
    EXPECT_EQ(half.pixelColor(17, 5).alpha(), 255);

    EXPECT_THROW(Halving::halve(QImage(1, 9, QImage::Format_RGB32)), ImageError);
}
