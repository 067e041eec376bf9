// The outside network-test program's download: it goes to the application's own place and is
// put there only when it is the pinned program; a file the user keeps in Downloads under the
// same name is never written or removed.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/features/notes/presentation/native_program_service.h"

namespace vennari::notes {
namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<absent>");
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TEST(NativeProgramDownload, IsPutInItsOwnPlaceOnlyWhenItIsThePinnedProgram) {
    const QByteArray program("MZ the pinned program");
    const std::string pinned =
        QCryptographicHash::hash(program, QCryptographicHash::Sha256).toHex().toStdString();
    struct Case {
        const char* name;
        QByteArray arrived;
        bool hadEarlierCopy;  // an earlier download of ours at the place
        bool kept;
    };
    for (const auto& c : std::vector<Case>{
             {"the pinned program", program, false, true},
             {"another program", "MZ something else", false, false},
             {"another program over an earlier copy", "MZ something else", true, false},
             {"the pinned program over an earlier copy", program, true, true},
         }) {
        SCOPED_TRACE(c.name);
        QTemporaryDir profile;
        const QString users = profile.filePath("Downloads/thebcs.exe");
        writeAll(users, "the user's own file");
        const QString place = profile.filePath("own/NetworkTest/thebcs.exe");
        if (c.hadEarlierCopy)
            writeAll(place, "earlier copy");

        PinnedDownloadFile file(place, pinned);
        ASSERT_TRUE(file.open());
        file.write(c.arrived.left(5));
        file.write(c.arrived.mid(5));
        const std::string error = file.finish();

        EXPECT_EQ(error.empty(), c.kept) << error;
        EXPECT_EQ(readAll(place),
                  c.kept ? c.arrived : QByteArray(c.hadEarlierCopy ? "earlier copy" : "<absent>"));
        EXPECT_EQ(readAll(users), "the user's own file");
        EXPECT_EQ(QDir(profile.filePath("own/NetworkTest")).entryList(QDir::Files).size(),
                  QFile::exists(place) ? 1 : 0)
            << "no temporary file is left";
    }
}

TEST(NativeProgramDownload, TheApplicationsOwnPlaceIsSearchedFirstAndIsNotTheDownloadsFolder) {
    const auto places = NativeProgramService::places("C:\\Users\\ana");
    ASSERT_FALSE(places.empty());
    EXPECT_EQ(places.front(), NativeProgramService::downloadPlace("C:\\Users\\ana"));
    EXPECT_EQ(places.front().find("\\Downloads\\"), std::string::npos);
}

}  // namespace
}  // namespace vennari::notes
