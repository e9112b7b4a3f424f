#include "TransparentFill.h"

#include "core/WorkPools.h"
#include "imageio/PixelBuffer.h"

#include <QtConcurrent>
#include <cstdint>
#include <limits>
#include <vector>

// An exact Euclidean nearest-pixel transform in two separable steps (Felzenszwalb and
// Huttenlocher): first each column's nearest visible row, then per row the nearest of those.
// The first step's answer is kept in the colour bytes of the transparent pixels themselves,
// which are about to be replaced anyway, so the fill needs no raster of its own.

namespace TransparentFill {

namespace {

constexpr int stripColumns = 256;
constexpr int bandRows = 64;
// A row index is stored plus one in three bytes; 0 means "no visible pixel in this column".
constexpr qint64 noRow = -1;
constexpr qint64 storableRows = (qint64(1) << 24) - 1;

bool transparent(const std::uint8_t* pixel)
{
    return pixel[3] == 0;
}

void storeRow(std::uint8_t* pixel, qint64 row)
{
    const std::uint32_t value = row == noRow || row >= storableRows ? 0 : std::uint32_t(row + 1);
    pixel[0] = std::uint8_t(value >> 16);
    pixel[1] = std::uint8_t(value >> 8);
    pixel[2] = std::uint8_t(value);
}

qint64 storedRow(const std::uint8_t* pixel)
{
    const std::uint32_t value =
        (std::uint32_t(pixel[0]) << 16) | (std::uint32_t(pixel[1]) << 8) | pixel[2];
    return qint64(value) - 1;
}

// For every transparent pixel of columns [first, last): the nearest visible row in its column.
void nearestRowsInColumns(PixelBuffer& buffer, int first, int last)
{
    const qint64 height = buffer.height();
    std::vector<qint64> seen(size_t(last - first), noRow);
    for (qint64 y = 0; y < height; ++y) {
        std::uint8_t* row = buffer.row(y);
        for (int x = first; x < last; ++x) {
            std::uint8_t* pixel = row + 4 * qint64(x);
            if (transparent(pixel))
                storeRow(pixel, seen[size_t(x - first)]);
            else
                seen[size_t(x - first)] = y;
        }
    }
    std::fill(seen.begin(), seen.end(), noRow);
    for (qint64 y = height - 1; y >= 0; --y) {
        std::uint8_t* row = buffer.row(y);
        for (int x = first; x < last; ++x) {
            std::uint8_t* pixel = row + 4 * qint64(x);
            qint64& below = seen[size_t(x - first)];
            if (!transparent(pixel)) {
                below = y;
                continue;
            }
            const qint64 above = storedRow(pixel);
            if (below != noRow && (above == noRow || below - y < y - above))
                storeRow(pixel, below);
        }
    }
}

// One row's second step: the lower envelope of the parabolas (x - q)^2 + dy(q)^2 over the
// columns q that have a visible pixel, then each transparent pixel takes the colour of the
// winner's visible pixel. Reads only visible pixels of other rows, so rows run in parallel.
class RowFill {
public:
    explicit RowFill(qint64 width)
        : m_rows(size_t(width)), m_heights(size_t(width)), m_owners(size_t(width)),
          m_bounds(size_t(width) + 1)
    {
    }

    void fill(PixelBuffer& buffer, qint64 y)
    {
        std::uint8_t* row = buffer.row(y);
        const qint64 width = buffer.width();
        int count = 0;
        for (qint64 x = 0; x < width; ++x) {
            const std::uint8_t* pixel = row + 4 * x;
            const qint64 source = transparent(pixel) ? storedRow(pixel) : y;
            m_rows[size_t(x)] = source;
            if (source != noRow)
                add(x, double(source - y) * double(source - y), count);
        }
        if (count == 0) {
            // Only rows more than 16 million rows from anything visible: nothing to copy.
            for (qint64 x = 0; x < width; ++x)
                if (transparent(row + 4 * x))
                    std::fill(row + 4 * x, row + 4 * x + 3, std::uint8_t(0));
            return;
        }
        int k = 0;
        for (qint64 x = 0; x < width; ++x) {
            while (k + 1 < count && m_bounds[size_t(k + 1)] < double(x))
                ++k;
            std::uint8_t* pixel = row + 4 * x;
            if (!transparent(pixel))
                continue;
            const qint64 column = m_owners[size_t(k)];
            const std::uint8_t* nearest = buffer.row(m_rows[size_t(column)]) + 4 * column;
            std::copy(nearest, nearest + 3, pixel);
        }
    }

private:
    // Adds the parabola of column q, dropping those it hides.
    void add(qint64 q, double height, int& count)
    {
        const double base = height + double(q) * double(q);
        double bound = -std::numeric_limits<double>::infinity();
        while (count > 0) {
            const qint64 v = m_owners[size_t(count - 1)];
            bound = (base - (m_heights[size_t(count - 1)] + double(v) * double(v))) /
                    (2.0 * double(q - v));
            if (bound > m_bounds[size_t(count - 1)])
                break;
            --count;
            bound = -std::numeric_limits<double>::infinity();
        }
        m_owners[size_t(count)] = q;
        m_heights[size_t(count)] = height;
        m_bounds[size_t(count)] = bound;
        ++count;
    }

    std::vector<qint64> m_rows;    // per column: its nearest visible row, or noRow
    std::vector<double> m_heights; // per envelope entry: dy^2 of its column
    std::vector<qint64> m_owners;  // per envelope entry: its column
    std::vector<double> m_bounds;  // per envelope entry: where it starts to win
};

// Whether the buffer holds both kinds of pixel; a buffer of only one kind needs no search.
bool hasBoth(const PixelBuffer& buffer, bool& anyVisible)
{
    bool anyTransparent = false;
    anyVisible = false;
    const std::uint8_t* p = buffer.data();
    const qint64 count = buffer.width() * buffer.height();
    for (qint64 i = 0; i < count && !(anyTransparent && anyVisible); ++i, p += 4) {
        if (transparent(p))
            anyTransparent = true;
        else
            anyVisible = true;
    }
    return anyTransparent && anyVisible;
}

QList<int> starts(qint64 total, int step)
{
    QList<int> result;
    for (qint64 at = 0; at < total; at += step)
        result.append(int(at));
    return result;
}

void blacken(PixelBuffer& buffer)
{
    std::uint8_t* p = buffer.data();
    const qint64 count = buffer.width() * buffer.height();
    for (qint64 i = 0; i < count; ++i, p += 4)
        p[0] = p[1] = p[2] = 0;
}

} // namespace

void fromNearestVisible(PixelBuffer& buffer)
{
    bool anyVisible = false;
    if (!hasBoth(buffer, anyVisible)) {
        if (!anyVisible)
            blacken(buffer);
        return;
    }
    const int width = int(buffer.width());
    QtConcurrent::blockingMap(&WorkPools::parts(), starts(width, stripColumns), [&](int first) {
        nearestRowsInColumns(buffer, first, std::min(width, first + stripColumns));
    });
    const qint64 height = buffer.height();
    QtConcurrent::blockingMap(&WorkPools::parts(), starts(height, bandRows), [&](int first) {
        RowFill rows(buffer.width());
        for (qint64 y = first; y < std::min<qint64>(height, first + bandRows); ++y)
            rows.fill(buffer, y);
    });
}

} // namespace TransparentFill
