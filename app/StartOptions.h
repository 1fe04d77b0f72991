#pragma once
// The options of OrvexLink's own command line, read once when it starts; every part of the start
// that acts on them (usage, dictionary rebuilds, the conversion, the hand-over to a running
// instance) takes this value instead of reading the command line again.
#include <QString>
#include <QStringList>

#include "national/CommandLineRun.h"

struct StartOptions {
    // The conversion the line asks for: the in-file of "-f" (empty when it names none), the
    // out-file of "-o" and the log file of "-l" (the program folder's "isoout.txt" and
    // "isolog.txt" when it names none, empty after an option without a value), and the database
    // of "-d" (empty when it names none: an earlier run's stays).
    modNational::CommandLineOptions conversion;
    // "--help" or "-h": the usage, and nothing else.
    bool helpAsked = false;
    // "-s tarvo_dd", "-s sorvo_dd": rebuild and save the herd or the national data dictionary.
    bool rebuildHerdDict = false;
    bool rebuildNationalDict = false;
    // The line asks for dictionary rebuilds and for nothing else; false for an empty line and
    // for any other piece ("-f" without a file, a bare file name, "--help").
    bool onlyDictionaryRebuilds = false;
    // "-f" without the file name of the request.
    bool inFileNameMissing = false;

    // The line names an in-file to convert.
    bool Converts() const { return !conversion.inFile.isEmpty(); }
    // What is wrong with a line that gives nothing to convert: "-f" without a file name, or no
    // "-f" at all.
    QString Problem() const;

    // The options of a command line's pieces as SplitCommandLine cuts them, without its empty
    // element 0. A later option of the same kind replaces the earlier value.
    static StartOptions FromPieces(const QStringList &pieces);
    // The options of this process's own command line.
    static StartOptions OfProcess();
};
