// herd-iso: the stand-in for the herd system's ISO application.
//   herd-iso -f in-file -o out-file -l log-file [-d database]
// The herd database is the SQLite file that the registry names ("Software\Kavrel\Gardlo\Database
// Settings", "Engine" = "SQLite", "DatabaseName"); ORVEX_REGISTRY_DIR selects the registry folder.
#include <QCoreApplication>

#include "common/Clock.h"
#include "herdsim/HerdIsoApplication.h"

int main(int argc, char **argv)
{
    Clock::FixFromEnvironment();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("herd-iso"));
    return HerdSim::HerdIsoMain(QCoreApplication::arguments().mid(1));
}
