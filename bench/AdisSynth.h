#pragma once
// Deterministic synthetic ADIS material for the benchmarks and the fuzz targets: a dictionary
// shaped like the national one (its items, events and key items), and national-like data and
// request files of any size, written byte by byte without the library so that the library's
// reader is measured against an independent writer.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>

class clsAdisDataDict;

namespace AdisSynth {

// The national-like dictionary: 106 items, 21 events with their key items, version "2000    ",
// manufacturer version "SORVO22 ", and two DD numbers marked as not supported.
std::shared_ptr<clsAdisDataDict> BuildDict();

struct FileStats {
    int64_t bytes = 0;
    int64_t lines = 0;       // every line of the file, header and block lines included
    int64_t valueLines = 0;  // V lines
};

// A data file of about targetBytes (never less): header, then one block (TN, DN, V lines) for
// each of five events (mostly 055043, ten items of every kind), each value line under a unique
// key, 1 % to 15 % of the non-key fields null or empty, then EN and ZN. The file is laid out
// exactly as the writer lays it out, so reading it and writing it back gives the same lines
// after the header. False with an empty result when the file cannot be written.
bool WriteDataFile(const QString &path, int64_t targetBytes, uint64_t seed, FileStats *stats);

// A request file: header, then `blocks` request blocks over all 21 events (TN, an S line with
// search ranges for about half of them, the R line), then EN and ZN.
bool WriteRequestFile(const QString &path, int blocks, uint64_t seed, FileStats *stats);

// The two header lines the synthetic files carry (each ended by CR LF).
QByteArray HeaderLines();

}  // namespace AdisSynth
