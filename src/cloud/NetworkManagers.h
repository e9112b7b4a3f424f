#pragma once

class QNetworkAccessManager;

// The network managers that live as long as the application. They end when the application ends,
// before its object does: a manager deleted after that object tears its cached TLS connections
// down where Qt no longer copes, and Qt warns about it at every quit.
namespace NetworkManagers {

// A new manager that ends with the application unless deleted before. GUI thread, once the
// application object exists.
QNetworkAccessManager* make();

} // namespace NetworkManagers
