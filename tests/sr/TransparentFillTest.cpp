#include "sr/TransparentFill.h"
#include "imageio/PixelBuffer.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <limits>

namespace {

// Visible pixels get colours that name their position, so a filled pixel tells where it came
// from. `visible` decides which pixels are.
template <typename Visible> PixelBuffer labelled(int width, int height, Visible visible)
{
    PixelBuffer buffer(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = buffer.row(y) + 4 * x;
            const bool shown = visible(x, y);
            p[0] = std::uint8_t(x);
            p[1] = std::uint8_t(y);
            p[2] = std::uint8_t((x >> 8) | ((y >> 8) << 4));
            p[3] = shown ? std::uint8_t(1 + (x + y) % 255) : 0;
            if (!shown)
                p[0] = p[1] = p[2] = 0x5a; // what a file might store there
        }
    return buffer;
}

struct Position {
    int x;
    int y;
};

Position positionOf(const std::uint8_t* p)
{
    return {p[0] | ((p[2] & 15) << 8), p[1] | ((p[2] >> 4) << 8)};
}

qint64 squaredDistance(int x0, int y0, int x1, int y1)
{
    return qint64(x1 - x0) * (x1 - x0) + qint64(y1 - y0) * (y1 - y0);
}

// Every transparent pixel holds the colour of a visible pixel at the least distance; visible
// pixels and all alpha are untouched.
void expectNearest(const PixelBuffer& before, const PixelBuffer& after)
{
    const int width = int(before.width());
    const int height = int(before.height());
    std::vector<Position> shown;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (before.row(y)[4 * x + 3])
                shown.push_back({x, y});
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* was = before.row(y) + 4 * x;
            const std::uint8_t* got = after.row(y) + 4 * x;
            ASSERT_EQ(got[3], was[3]) << x << "," << y;
            if (was[3]) {
                ASSERT_TRUE(std::equal(was, was + 3, got)) << x << "," << y;
                continue;
            }
            qint64 best = std::numeric_limits<qint64>::max();
            for (const Position& p : shown)
                best = std::min(best, squaredDistance(x, y, p.x, p.y));
            const Position from = positionOf(got);
            ASSERT_LT(from.x, width) << x << "," << y;
            ASSERT_LT(from.y, height) << x << "," << y;
            ASSERT_NE(before.row(from.y)[4 * from.x + 3], 0) << x << "," << y;
            ASSERT_EQ(squaredDistance(x, y, from.x, from.y), best) << x << "," << y;
        }
}

PixelBuffer copyOf(const PixelBuffer& buffer)
{
    PixelBuffer copy(buffer.width(), buffer.height());
    std::copy(buffer.data(), buffer.data() + 4 * buffer.width() * buffer.height(), copy.data());
    return copy;
}

} // namespace

// Sizes cross the column strips and row bands the work is split into; masks range from a few
// scattered dots to a few scattered holes.
TEST(TransparentFill, EveryHiddenPixelTakesTheNearestVisibleColour)
{
    QRandomGenerator random(42);
    const struct {
        int width;
        int height;
        int percentVisible;
    } cases[] = {{1, 1, 100},    {1, 40, 10},   {40, 1, 10}, {300, 90, 1},
                 {270, 140, 50}, {64, 300, 95}, {513, 7, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.percentVisible);
        const PixelBuffer before = labelled(c.width, c.height, [&](int, int) {
            return int(random.bounded(100)) < c.percentVisible;
        });
        PixelBuffer after = copyOf(before);
        TransparentFill::fromNearestVisible(after);
        expectNearest(before, after);
    }
}

TEST(TransparentFill, ALogoEdgeAndTheDegenerateBuffers)
{
    // A disc: pixels outside take the colour of the disc's rim, not what was stored there.
    const PixelBuffer disc = labelled(
        120, 80, [](int x, int y) { return (x - 60) * (x - 60) + (y - 40) * (y - 40) < 900; });
    PixelBuffer filled = copyOf(disc);
    TransparentFill::fromNearestVisible(filled);
    expectNearest(disc, filled);

    PixelBuffer empty = labelled(30, 20, [](int, int) { return false; });
    TransparentFill::fromNearestVisible(empty);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
            ASSERT_EQ(empty.row(y)[4 * x] | empty.row(y)[4 * x + 1] | empty.row(y)[4 * x + 2] |
                          empty.row(y)[4 * x + 3],
                      0);

    const PixelBuffer full = labelled(30, 20, [](int, int) { return true; });
    PixelBuffer same = copyOf(full);
    TransparentFill::fromNearestVisible(same);
    EXPECT_TRUE(std::equal(full.data(), full.data() + 4 * 30 * 20, same.data()));
}
