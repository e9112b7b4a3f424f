/*
 * Builds the MessageError values an update ends with: installFailed and refused put a reason after
 * a fixed lead-in, and noRoom words a shortfall of space through installFailed.
 */
#pragma once

#include "core/EngineError.h"

#include <QString>
#include <algorithm>

// The ways an update ends without being installed, worded once.
namespace UpdateErrors {

inline MessageError installFailed(const QString& why)
{
    return MessageError(QStringLiteral("The update could not be installed: %1").arg(why));
}

inline MessageError refused(const QString& why)
{
    return MessageError(QStringLiteral("The update was refused: %1").arg(why));
}

inline QString megabytes(qint64 bytes)
{
    // Decimal megabytes to one place, so 1,234,567 bytes shows as "1.2 MB".
    return QString::number(double(bytes) / 1e6, 'f', 1) + QStringLiteral(" MB");
}

inline MessageError noRoom(qint64 neededBytes, qint64 availableBytes)
{
    // A negative free count shows as 0.0 MB.
    return installFailed(
        QStringLiteral("it needs at least %1 of free space beside the "
                       "installation, and only %2 are free.")
            .arg(megabytes(neededBytes), megabytes(std::max<qint64>(0, availableBytes))));
}

} // namespace UpdateErrors
