/*
 * Turns the pieces of a command line into one StartOptions value. FromPieces first sets the
 * default out-file and log file, then lets each recognised option piece overwrite its field, so
 * the last of a kind wins. It also marks dictionary rebuilds, a help request and a bare "-f".
 * OfProcess feeds it the process's own line.
 */
#include "app/StartOptions.h"

#include "common/modUtils.h"

QString StartOptions::Problem() const
{
    // A bare "-f" is reported before the general complaint, even when other pieces are present.
    if (inFileNameMissing)
        return QStringLiteral("-f needs the file name of the request: -f IN-FILE.");
    return QStringLiteral("nothing to convert: the request is given with -f IN-FILE.");
}

StartOptions StartOptions::FromPieces(const QStringList &pieces)
{
    StartOptions start;
    modNational::CommandLineOptions &conversion = start.conversion;
    conversion.outFile = modNational::GetDefaultIsoOutFile();
    conversion.logFile = modNational::GetDefaultIsoLogFile();

    // Starts true and turns false for good at the first piece that is not a recognised "-s"
    // rebuild.
    bool rebuildsOnly = true;
    for (const QString &piece : pieces) {
        // A piece is an option letter, a blank and the value; the value keeps its case here.
        const QString option = piece.left(2).toLower();
        // The piece "f in.txt" gives option "f " and value "in.txt".
        const QString value = piece.mid(1).trimmed();
        const QString bare = piece.trimmed();
        if (option == QLatin1String("f "))
            conversion.inFile = value;
        else if (option == QLatin1String("o "))
            conversion.outFile = value;
        else if (option == QLatin1String("l "))
            conversion.logFile = value;
        else if (option == QLatin1String("d "))
            conversion.database = value;

        bool rebuild = false;
        if (option == QLatin1String("s ")) {
            const QString dictionary = value.toLower();
            if (dictionary == QLatin1String("tarvo_dd"))
                start.rebuildHerdDict = rebuild = true;
            else if (dictionary == QLatin1String("sorvo_dd"))
                start.rebuildNationalDict = rebuild = true;
        }
        rebuildsOnly = rebuildsOnly && rebuild;

        if (bare.compare(QLatin1String("h"), Qt::CaseInsensitive) == 0 || bare == QLatin1String("--help"))
            start.helpAsked = true;
        if (bare.compare(QLatin1String("f"), Qt::CaseInsensitive) == 0)
            start.inFileNameMissing = true;
    }
    // An empty list never clears rebuildsOnly, so it is excluded here.
    start.onlyDictionaryRebuilds = rebuildsOnly && !pieces.isEmpty();
    return start;
}

StartOptions StartOptions::OfProcess()
{
    QStringList pieces;
    const int count = modUtils::SplitCommandLine(pieces, QString());
    // Skips element 0 and takes the count pieces after it.
    return FromPieces(pieces.mid(1, count));
}
