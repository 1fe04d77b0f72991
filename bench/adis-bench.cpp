// Throughput and peak memory of the ADIS reader and writer on synthetic national-like files.
//
//   adis-bench [--sizes=10,100,400] [--dir=FOLDER] [--cpu=N] [--keep]
//       generates data files of the given sizes (MB = 10^6 bytes) and a request file, measures
//       Read, WriteData and the round trip, each in a fresh child process pinned to one core,
//       and prints a table. The files are deleted afterwards unless --keep is given.
//   adis-bench gen SIZE_MB FOLDER         writes data.adi, request.adi and dict.ini into FOLDER
//   adis-bench read FILE DICT.ini         reads FILE and prints the reader's message lines
//   adis-bench rewrite FILE DICT.ini OUT  reads FILE and writes it back to OUT with WriteData
//   adis-bench damaged                    times Read of files whose unreadable R and D lines follow
//                                         60,000 good ones, and Load of a 60-byte dictionary whose
//                                         counts are 32767
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/AdisSynth.h"
#include "adis/modADIS.h"
#include "adis/clsAdisDataDict.h"
#include "adis/clsAdisDataFile.h"
#include "common/modCommon.h"

namespace {

// Measures the library's ADIS reader and writer on files produced by AdisSynth, and adds small
// modes to generate files, read or rewrite one file, and time damaged input. main dispatches on
// the first argument; without a mode it parses options, and CmdBench writes each file into a
// temporary folder and then runs this same binary again in "phase" mode through RunChild, so each
// measurement starts in a fresh process. The child, CmdPhase, prints "name value" lines into a
// pipe, which the parent parses into a map and joins with the peak resident size and CPU time from
// wait4. PrintRow turns each phase into one table row. The read and rewrite modes share
// modCommon's CommandLineMode flag and LogTexts list.
constexpr double kMB = 1e6;

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"); -1 when unreadable.
long StatusKb(const char *field)
{
    FILE *f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long value = -1;
    const size_t n = std::strlen(field);
    // The check for ':' right after the name keeps a longer field with the same prefix from
    // matching. strtol skips the blanks and stops at " kB", so "VmHWM:   20480 kB" yields 20480.
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0 && line[n] == ':') {
            value = std::strtol(line + n + 1, nullptr, 10);
            break;
        }
    std::fclose(f);
    return value;
}

// Sets the peak resident size back to the current one, so the next phase's peak is its own.
bool ResetPeakRss()
{
    // Writing "5" to clear_refs is the Linux request that sets VmHWM back to the current VmRSS.
    FILE *f = std::fopen("/proc/self/clear_refs", "w");
    if (!f)
        return false;
    const bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

// Events without data lines add nothing, so a file with no value lines gives 0.
int64_t CountValueLines(const clsAdisDataFile &file)
{
    int64_t n = 0;
    for (const auto &event : *file.DataEvents())
        if (event->HasDataLines())
            n += event->DataLines()->Count();
    return n;
}

std::shared_ptr<clsAdisDataDict> LoadDict(const QString &path)
{
    auto dict = std::make_shared<clsAdisDataDict>();
    // On failure the null result makes each caller return exit status 2.
    if (!dict->Load(path)) {
        std::fprintf(stderr, "adis-bench: cannot load the dictionary %s\n", qPrintable(path));
        return nullptr;
    }
    return dict;
}

void PrintMessages()
{
    for (const QString &line : modCommon::LogTexts)
        std::printf("%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

int CmdRead(const QString &file, const QString &dictPath)
{
    const auto dict = LoadDict(dictPath);
    if (!dict)
        return 2;
    modCommon::CommandLineMode = true;
    clsAdisDataFile adis;
    QElapsedTimer timer;
    timer.start();
    // The timer covers Read alone; loading the dictionary happens before it starts.
    const bool ok = adis.Read(file, &modCommon::LogTexts, dict);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    PrintMessages();
    std::fprintf(stderr, "Read: %s, %d data events, %lld value lines, %d requests, %.3f s\n", ok ? "true" : "false",
                 adis.DataEvents()->Count(), (long long)CountValueLines(adis), adis.RequestEvents()->Count(), seconds);
    // Exit status 0 when Read succeeds, 1 when it fails, and 2 when the dictionary does not load.
    return ok ? 0 : 1;
}

int CmdRewrite(const QString &file, const QString &dictPath, const QString &out)
{
    const auto dict = LoadDict(dictPath);
    if (!dict)
        return 2;
    modCommon::CommandLineMode = true;
    clsAdisDataFile adis;
    const bool read = adis.Read(file, &modCommon::LogTexts, dict);
    PrintMessages();
    if (!read) {
        std::fprintf(stderr, "Read: false\n");
        return 1;
    }
    // WriteData runs only after a successful Read, and its result alone decides the exit status.
    const bool written = adis.WriteData(nullptr, out);
    std::fprintf(stderr, "WriteData: %s\n", written ? "true" : "false");
    return written ? 0 : 1;
}

int CmdGen(double sizeMb, const QString &folder)
{
    // mkpath's result is not checked; a folder that cannot be made shows up as a failed write
    // below.
    QDir().mkpath(folder);
    const QDir dir(folder);
    AdisSynth::FileStats data, request;
    // The size is truncated to whole bytes (0.5 gives 500000). Seed 1 is the seed CmdBench uses
    // for its data files, so the same size gives the same data.adi.
    if (!AdisSynth::WriteDataFile(dir.filePath(QStringLiteral("data.adi")), int64_t(sizeMb * kMB), 1, &data)
        || !AdisSynth::WriteRequestFile(dir.filePath(QStringLiteral("request.adi")), 2000, 2, &request)) {
        std::fprintf(stderr, "adis-bench: cannot write into %s\n", qPrintable(folder));
        return 2;
    }
    // The result of Save is not checked, so a failed dict.ini still exits with 0.
    AdisSynth::BuildDict()->Save(dir.filePath(QStringLiteral("dict.ini")));
    std::printf("data.adi: %lld bytes, %lld lines; request.adi: %lld bytes, %lld lines\n", (long long)data.bytes,
                (long long)data.lines, (long long)request.bytes, (long long)request.lines);
    return 0;
}

// ---- one measured phase, run in a fresh child process -------------------------------------------
// Prints "name value" lines that the parent collects.
int CmdPhase(const QString &phase, const QString &file, const QString &out)
{
    // The dictionary is built in memory, so the phase needs no dictionary file, and its memory is
    // part of base_kb.
    const auto dict = AdisSynth::BuildDict();
    modCommon::CommandLineMode = true;
    QStringList messages;
    clsAdisDataFile adis;
    std::printf("base_kb %ld\n", StatusKb("VmRSS"));
    // From here on, VmHWM is the peak since this point, starting from the resident size that
    // base_kb just printed.
    ResetPeakRss();
    QElapsedTimer timer;
    timer.start();
    bool ok = adis.Read(file, &messages, dict);
    const double readSeconds = double(timer.nsecsElapsed()) / 1e9;
    std::printf("read_ok %d\nread_s %.6f\nmessages %lld\nvalue_lines %lld\n", ok ? 1 : 0, readSeconds,
                (long long)messages.size(), (long long)CountValueLines(adis));
    std::printf("read_peak_kb %ld\n", StatusKb("VmHWM"));
    // For "write" the peak is reset again, so write_peak_kb covers WriteData alone. For
    // "roundtrip" it is not reset, so it covers read and write together.
    if (phase == QLatin1String("write") || phase == QLatin1String("roundtrip")) {
        std::printf("before_write_kb %ld\n", StatusKb("VmRSS"));
        if (phase == QLatin1String("write"))
            ResetPeakRss();
        timer.restart();
        // WriteData runs even after a failed Read, and ok stays true only when both succeed.
        ok = adis.WriteData(nullptr, out) && ok;
        std::printf("write_s %.6f\nwrite_ok %d\n", double(timer.nsecsElapsed()) / 1e9, ok ? 1 : 0);
        std::printf("write_peak_kb %ld\n", StatusKb("VmHWM"));
    }
    // The flush is needed because _Exit skips the stdio cleanup, so any output still buffered for
    // the pipe would be lost.
    std::fflush(stdout);
    // The parent has what it needs: skip freeing millions of objects.
    std::_Exit(ok ? 0 : 1);
}

// status stays -1 when the pipe cannot be made. Otherwise it is the exit code, or 128 plus the
// signal number.
struct ChildResult {
    std::map<std::string, double> values;
    long maxRssKb = 0;
    double cpuSeconds = 0;
    int status = -1;
};

ChildResult RunChild(const std::vector<std::string> &args, int cpu)
{
    ChildResult result;
    int fds[2];
    // On pipe failure, values is empty, so callers that use operator[] read every value as 0.
    if (pipe(fds) != 0)
        return result;
    const pid_t pid = fork();
    if (pid == 0) {
        // The affinity is set before exec and carries over to the new program, so the whole phase
        // runs on that core. A negative cpu leaves the child unpinned.
        if (cpu >= 0) {
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(cpu, &set);
            sched_setaffinity(0, sizeof set, &set);
        }
        // The child's stdout becomes the pipe. Both original descriptors are closed so that only
        // stdout holds the write end.
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        // /proc/self/exe runs this same binary again. _exit(127) ends a child whose exec failed
        // without running the parent's exit handlers.
        execv("/proc/self/exe", argv.data());
        _exit(127);
    }
    // The parent must close its write end, or read would never see end of file.
    close(fds[1]);
    std::string output;
    char buffer[4096];
    ssize_t n;
    // The whole output is drained before wait4, so a child can never block on a full pipe.
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, size_t(n));
    close(fds[0]);
    struct rusage usage {};
    int status = 0;
    // wait4 returns the rusage of this child only; on Linux, ru_maxrss is its peak resident size
    // in kilobytes.
    wait4(pid, &status, 0, &usage);
    // A child killed by signal 9 gives 137, the shell's convention.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.maxRssKb = usage.ru_maxrss;
    result.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // Each line is split at its first blank and the value is parsed with atof, so "read_ok 1"
    // becomes values["read_ok"] = 1.0. Lines without a blank are ignored, and a repeated name
    // keeps its last value.
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        const std::string line = output.substr(start, end - start);
        const size_t blank = line.find(' ');
        if (blank != std::string::npos)
            result.values[line.substr(0, blank)] = std::atof(line.c_str() + blank + 1);
        start = end + 1;
    }
    return result;
}

// The byte offset just after the second CR LF (the end of the two header lines); -1 when missing.
qint64 AfterHeader(QFile &file)
{
    // Only CR LF pairs count; a lone LF does not. For "A\r\nB\r\nTN" the result is 6, and the file
    // is left positioned at "TN", which SameAfterHeader relies on.
    int found = 0;
    qint64 offset = 0;
    char c, previous = 0;
    while (file.getChar(&c)) {
        ++offset;
        if (previous == '\r' && c == '\n' && ++found == 2)
            return offset;
        previous = c;
    }
    return -1;
}

// Whether the two files hold the same bytes after their header lines (the written header carries
// the clock and the program's own sender, so it differs by design).
bool SameAfterHeader(const QString &a, const QString &b)
{
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        return false;
    if (AfterHeader(fa) < 0 || AfterHeader(fb) < 0)
        return false;
    while (true) {
        // An empty chunk from both files means both ended together. A shorter file yields a chunk
        // that differs, so the result is false.
        const QByteArray ba = fa.read(1 << 20), bb = fb.read(1 << 20);
        if (ba != bb)
            return false;
        if (ba.isEmpty())
            return true;
    }
}

void PrintRow(const char *name, double mb, double seconds, int64_t lines, double peakMb, const char *note)
{
    // MB/s, lines/s and peak/MB print 0 instead of dividing by zero. For example, 100 MB read in 2
    // s gives 50 MB/s.
    std::printf("%-10s %8.1f %9.3f %9.1f %12.0f %10.1f %7.2f  %s\n", name, mb, seconds, seconds > 0 ? mb / seconds : 0,
                seconds > 0 ? double(lines) / seconds : 0, peakMb, mb > 0 ? peakMb / mb : 0, note);
    std::fflush(stdout);
}

int CmdBench(const std::vector<double> &sizes, const QString &folder, int cpu, bool keep)
{
    // The XXXXXX is replaced with a unique name, inside --dir or else the system's temporary
    // folder.
    QTemporaryDir temp(
        QDir(folder.isEmpty() ? QDir::tempPath() : folder).filePath(QStringLiteral("adis-bench-XXXXXX")));
    if (!temp.isValid()) {
        std::fprintf(stderr, "adis-bench: cannot create a temporary folder\n");
        return 2;
    }
    // With --keep the folder outlives the run, and its path is printed at the end.
    temp.setAutoRemove(!keep);
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    std::printf("ADIS reader and writer, one core (cpu %d); MB = 10^6 bytes; peak = peak resident memory of the "
                "phase's process\n",
                cpu);
    std::printf("%-10s %8s %9s %9s %12s %10s %7s  %s\n", "phase", "file MB", "seconds", "MB/s", "lines/s", "peak MB",
                "peak/MB", "notes");

    // The request file: S and R lines, repeated requests becoming sub-events.
    {
        const QString path = temp.filePath(QStringLiteral("request.adi"));
        AdisSynth::FileStats stats;
        // The result of writing is not checked; a bad file shows up as "Read FAILED". The empty
        // output path fills the argument count that main requires for "phase" and is not used by a
        // read.
        AdisSynth::WriteRequestFile(path, 20000, 2, &stats);
        ChildResult r = RunChild({self, "phase", "read", path.toStdString(), ""}, cpu);
        // operator[] yields 0 for a missing key, so a child that crashed prints 0 seconds and
        // rates of 0.
        PrintRow("request", double(stats.bytes) / kMB, r.values["read_s"], stats.lines, double(r.maxRssKb) / 1024.0,
                 r.values["read_ok"] == 1 ? "" : "Read FAILED");
        QFile::remove(path);
    }

    // A map keyed by size keeps the ratios below in ascending size order, whatever order --sizes
    // gave.
    std::map<double, double> readSeconds;
    for (const double size : sizes) {
        // arg formats the double, so 10 gives "data-10.adi" and 0.5 gives "data-0.5.adi".
        const QString data = temp.filePath(QStringLiteral("data-%1.adi").arg(size));
        const QString out = temp.filePath(QStringLiteral("out-%1.adi").arg(size));
        AdisSynth::FileStats stats;
        if (!AdisSynth::WriteDataFile(data, int64_t(size * kMB), 1, &stats)) {
            std::fprintf(stderr, "adis-bench: cannot write %s\n", qPrintable(data));
            return 2;
        }
        const double mb = double(stats.bytes) / kMB;
        char note[256];

        ChildResult read = RunChild({self, "phase", "read", data.toStdString(), out.toStdString()}, cpu);
        // Unlike the other rows, this check also requires exit status 0 and the key's presence, so
        // a missing "read_ok" counts as failure.
        const bool readOk = read.status == 0 && read.values.count("read_ok") && read.values.at("read_ok") == 1;
        std::snprintf(note, sizeof note, "%s%lld of %lld value lines kept, %g messages, base %.0f MB",
                      readOk ? "" : "Read FAILED; ", (long long)read.values["value_lines"], (long long)stats.valueLines,
                      read.values["messages"], read.values["base_kb"] / 1024.0);
        PrintRow("read", mb, read.values["read_s"], stats.lines, double(read.maxRssKb) / 1024.0, note);
        readSeconds[size] = read.values["read_s"];

        // Each phase reads the file again in its own process, so no memory or cache state inside
        // the process carries over from the previous phase.
        ChildResult write = RunChild({self, "phase", "write", data.toStdString(), out.toStdString()}, cpu);
        std::snprintf(note, sizeof note, "%sresident before WriteData %.0f MB, WriteData adds %.0f MB",
                      write.values["write_ok"] == 1 ? "" : "WriteData FAILED; ",
                      write.values["before_write_kb"] / 1024.0,
                      (write.values["write_peak_kb"] - write.values["before_write_kb"]) / 1024.0);
        // The peak here is VmHWM since the reset, not the child's ru_maxrss, which would include
        // the read.
        PrintRow("write", mb, write.values["write_s"], stats.lines, write.values["write_peak_kb"] / 1024.0, note);
        QFile::remove(out);

        ChildResult trip = RunChild({self, "phase", "roundtrip", data.toStdString(), out.toStdString()}, cpu);
        // The bodies can match byte for byte because AdisSynth lays the data out the way WriteData
        // does; the headers are skipped.
        const bool same = trip.values["write_ok"] == 1 && SameAfterHeader(data, out);
        std::snprintf(note, sizeof note, "output %s the input after the header", same ? "equals" : "DIFFERS FROM");
        // Time here is read plus write as measured inside the child, without process start-up or
        // building the dictionary.
        PrintRow("roundtrip", mb, trip.values["read_s"] + trip.values["write_s"], stats.lines,
                 double(trip.maxRssKb) / 1024.0, note);
        QFile::remove(out);
        if (!keep)
            QFile::remove(data);
    }
    // Linearity: the time per MB should not grow with the size.
    for (auto it = readSeconds.begin(); it != readSeconds.end(); ++it)
        for (auto jt = std::next(it); jt != readSeconds.end(); ++jt)
            if (it->second > 0)
                std::printf("Read time ratio %g MB -> %g MB: %.2f (size ratio %.1f)\n", it->first, jt->first,
                            jt->second / it->second, jt->first / it->first);
    if (keep)
        std::printf("files kept in %s\n", qPrintable(temp.path()));
    return 0;
}

// A file of `good` readable lines of one kind ('R' or 'D') and then `bad` unreadable ones, spread
// over the dictionary's events; each unreadable line adds an entry that the reader takes back.
QByteArray DamagedFile(const clsAdisDataDict &dict, char kind, int good, int bad)
{
    // Every line is the kind letter, 'N', the event number and the first item's definition. An
    // unreadable line replaces the definition's first two characters with two blanks.
    QByteArray bytes = AdisSynth::HeaderLines() + "TN\r\n";
    const auto &events = *dict.Events();
    for (int n = 0; n < good + bad; ++n) {
        // Events are taken in turn and counted from 1. With 21 events, n = 0 and n = 21 both use
        // event 1.
        const auto &event = events.Item(1 + n % events.Count());
        const auto &item = event->Items()->Item(1);
        QString line = QString(QLatin1Char(kind)) + QLatin1Char('N') + event->EventNoStr();
        if (n < good)
            line += modADIS::FormatItemDef(item->DDNo(), item->Length(), item->Resolution());
        else
            line +=
                QStringLiteral("  ") + modADIS::FormatItemDef(item->DDNo(), item->Length(), item->Resolution()).mid(2);
        bytes += line.toLatin1() + "\r\n";
    }
    return bytes + "EN\r\nZN\r\n";
}

int CmdDamaged()
{
    QTemporaryDir temp;
    const auto dict = AdisSynth::BuildDict();
    for (const char kind : {'R', 'D'}) {
        const QString path = temp.filePath(QStringLiteral("damaged.adi"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(DamagedFile(*dict, kind, 60000, 36000)) < 0)
            return 2;
        f.close();
        clsAdisDataFile file;
        QStringList log;
        QElapsedTimer timer;
        timer.start();
        const bool ok = file.Read(path, &log, dict);
        std::printf("%c lines: 60000 good, 36000 unreadable: Read %s in %.3f s, %lld message lines\n", kind,
                    ok ? "true" : "false", double(timer.nsecsElapsed()) / 1e9, (long long)log.size());
    }
    const QString ini = temp.filePath(QStringLiteral("small.ini"));
    QFile f(ini);
    // The counts promise 32767 code sets and items that the 60-byte file does not contain; the
    // timing shows how Load copes with that.
    const QByteArray small = "[CodeSets]\r\nCodeSetCount=32767\r\n[CodeSet0]\r\nItemCount=32767\r\n";
    if (!f.open(QIODevice::WriteOnly) || f.write(small) < 0)
        return 2;
    f.close();
    clsAdisDataDict loaded;
    QElapsedTimer timer;
    timer.start();
    const bool ok = loaded.Load(ini);
    std::printf("dictionary of %lld bytes with counts 32767: Load %s in %.3f s\n", (long long)small.size(),
                ok ? "true" : "false", double(timer.nsecsElapsed()) / 1e9);
    return 0;
}

int Usage()
{
    std::fprintf(stderr, "usage: adis-bench [--sizes=10,100,400] [--dir=FOLDER] [--cpu=N] [--keep]\n"
                         "       adis-bench gen SIZE_MB FOLDER\n"
                         "       adis-bench read FILE DICT.ini\n"
                         "       adis-bench rewrite FILE DICT.ini OUT\n"
                         "       adis-bench damaged\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    // This drops the program path, so args[0] is the mode.
    args.removeFirst();
    const QString mode = args.value(0);
    // A mode is taken only with its exact argument count. Otherwise the words fall through to
    // option parsing, where any non-option word returns Usage.
    if (mode == QLatin1String("read") && args.size() == 3)
        return CmdRead(args[1], args[2]);
    if (mode == QLatin1String("rewrite") && args.size() == 4)
        return CmdRewrite(args[1], args[2], args[3]);
    if (mode == QLatin1String("gen") && args.size() == 3)
        return CmdGen(args[1].toDouble(), args[2]);
    if (mode == QLatin1String("damaged") && args.size() == 1)
        return CmdDamaged();
    // "phase" is the mode that RunChild starts for each measurement.
    if (mode == QLatin1String("phase") && args.size() == 4)
        return CmdPhase(args[1], args[2], args[3]);

    std::vector<double> sizes{10, 100, 400};
    QString folder;
    // By default the children are pinned to the core the parent is on now. If sched_getcpu fails,
    // it returns -1 and the children are left unpinned.
    int cpu = sched_getcpu();
    bool keep = false;
    for (const QString &arg : args) {
        if (arg.startsWith(QLatin1String("--sizes="))) {
            sizes.clear();
            // Sizes that are not positive numbers are dropped. If none remain, as with
            // "--sizes=abc", Usage is returned.
            for (const QString &s : arg.mid(8).split(QLatin1Char(','), Qt::SkipEmptyParts))
                if (s.toDouble() > 0)
                    sizes.push_back(s.toDouble());
        } else if (arg.startsWith(QLatin1String("--dir="))) {
            folder = arg.mid(6);
        } else if (arg.startsWith(QLatin1String("--cpu="))) {
            cpu = arg.mid(6).toInt();
        } else if (arg == QLatin1String("--keep")) {
            keep = true;
        } else {
            return Usage();
        }
    }
    if (sizes.empty())
        return Usage();
    return CmdBench(sizes, folder, cpu, keep);
}
