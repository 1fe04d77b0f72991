#pragma once
// Shared pieces of the fuzz targets: the headless user interface and command-line mode, set once
// per process, and the input as bytes or as a read-only device, without copying it and without
// a file.
#include <QBuffer>
#include <QByteArray>
#include <cstddef>
#include <cstdint>

namespace FuzzSupport {
// Once per process: the headless user interface (no box waits) and command-line mode.
void Init();
// The input's bytes, not copied: valid while the input is.
inline QByteArray Bytes(const uint8_t *data, size_t size)
{
    return QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
}
// A device that reads the bytes from their start; the bytes must outlive it.
class Input : public QBuffer {
public:
    explicit Input(const QByteArray &bytes)
    {
        setData(bytes);
        open(QIODevice::ReadOnly);
    }
};
}  // namespace FuzzSupport
