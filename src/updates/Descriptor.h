#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <utility>

// An open file descriptor, closed with its owner. Move-only.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor();
    Descriptor(Descriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    // The folder at `path` (a link to one followed), open for listing without blocking.
    static Descriptor openFolder(const QString& path);
    // The name in /proc that opens what `fd` holds again, wherever its path now leads.
    static QByteArray procName(int fd);
    // Calls `use` with each name in the folder open at `folder` but "." and "..", until it
    // returns false. False when the folder could not be read to its end.
    static bool forEachName(int folder, const std::function<bool(const char* name)>& use);

    bool isValid() const { return m_fd >= 0; }
    int get() const { return m_fd; }

private:
    int m_fd;
};
