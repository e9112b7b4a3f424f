#include "NetworkManagers.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>

namespace NetworkManagers {
namespace {

// Parent of every manager until the application ends; made anew for a later application.
QObject* owner = nullptr;

void end()
{
    delete owner;
    owner = nullptr;
}

} // namespace

QNetworkAccessManager* make()
{
    if (!owner) {
        owner = new QObject;
        // Post routines run as the application object begins to end, while it still exists.
        qAddPostRoutine(end);
    }
    return new QNetworkAccessManager(owner);
}

} // namespace NetworkManagers
