// Run from a release's bin/ by tools/test-release: says whether the release's Qt finds its TLS
// backend and the OpenSSL it opens at run time. Exit status 0 when TLS works.
#include <QCoreApplication>
#include <QSslSocket>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool supported = QSslSocket::supportsSsl();
    const QByteArray line = QSslSocket::activeBackend().toUtf8() + ' ' +
                            QSslSocket::sslLibraryVersionString().toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    return supported ? 0 : 1;
}
