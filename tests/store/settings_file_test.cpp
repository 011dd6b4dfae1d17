// 设置保存文件.ini on real files.

#include "store/settings_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <thread>

#include "temp_data_dir.h"

namespace vartelo {
namespace {

using testing::fileBytes;
using testing::writeBytes;

class SettingsFileTest : public ::testing::Test {
protected:
    // m_dir is declared before file, so it is initialised first and the initialiser for file can
    // already build the default path under m_dir / "data".
    SettingsFileTest() : m_dir(testing::makeTempDir()), file(SettingsFile::defaultPath(m_dir / "data")) {}
    // Each test gets its own fresh temporary directory, removed afterwards, so no test sees a
    // settings file left by another.
    ~SettingsFileTest() override { std::filesystem::remove_all(m_dir); }

    std::filesystem::path m_dir;
    SettingsFile file;
};

TEST_F(SettingsFileTest, MissingFileReadsEmptyAndWritingCreatesIt) {
    EXPECT_EQ(file.path().filename(), pathFromUtf8("设置保存文件.ini"));
    // Reading a file that does not exist gives an empty value and does not create the file; only
    // the write below does.
    EXPECT_EQ(file.readSetting("阿里旺旺名", "阿里旺旺名称"), "");
    EXPECT_FALSE(std::filesystem::exists(file.path()));
    ASSERT_TRUE(file.writeSetting("阿里旺旺名", "阿里旺旺名称", "卖家"));
    // A file created from nothing uses '\n' line ends and holds just the one section header and
    // key line.
    EXPECT_EQ(fileBytes(file.path()), "[阿里旺旺名]\n阿里旺旺名称=卖家\n");
    EXPECT_EQ(file.readSetting("阿里旺旺名", "阿里旺旺名称"), "卖家");
    // A missing key in a present section and a present key in a missing section both read as
    // empty.
    EXPECT_EQ(file.readSetting("阿里旺旺名", "其他"), "");
    EXPECT_EQ(file.readSetting("其他", "阿里旺旺名称"), "");
}

// Comments, blank lines, foreign keys and the file's own "\r\n" line ends are kept. A new key goes
// after the last key of its section, before the blank line. A new section is appended after a
// blank line, in the same line-end style.
TEST_F(SettingsFileTest, WriteKeepsEverythingElse) {
    writeBytes(file.path(),
               "; seller's own note\r\n[网站]\r\n网站地址=http://cards.example\r\n\r\n"
               "[阿里旺旺名]\r\n阿里旺旺名称=old\r\nother=1\r\n\r\n[自动评价选项]\r\n自动评价=是\r\n");
    ASSERT_TRUE(file.writeSetting("阿里旺旺名", "阿里旺旺名称", "new"));
    ASSERT_TRUE(file.writeSetting("网站", "extra", "x"));
    ASSERT_TRUE(file.writeSetting("市场", "登录主机", "127.0.0.1:18080"));
    EXPECT_EQ(fileBytes(file.path()),
              "; seller's own note\r\n[网站]\r\n网站地址=http://cards.example\r\nextra=x\r\n\r\n"
              "[阿里旺旺名]\r\n阿里旺旺名称=new\r\nother=1\r\n\r\n[自动评价选项]\r\n自动评价=是\r\n"
              "\r\n[市场]\r\n登录主机=127.0.0.1:18080\r\n");
    EXPECT_EQ(file.readSetting("自动评价选项", "自动评价"), "是");
}

// Ignored: the leading bytes, text before any section, a key with no name, an unclosed bracket, a
// line with no '=', and the empty section "[]", so its 登录主机=wrong never counts. Spaces around the
// key and the value are trimmed.
TEST_F(SettingsFileTest, UnparsableLinesAreSkipped) {
    writeBytes(file.path(),
               "\xEF\xBB\xBF"
               "garbage before any section\n=novalue\n[broken\n[市场]\n no equals sign here\n"
               "  登录主机 = 127.0.0.1:8080  \n\n[]\n登录主机=wrong\n");
    EXPECT_EQ(file.readSetting("市场", "登录主机"), "127.0.0.1:8080");
    ASSERT_TRUE(file.writeSetting("市场", "评价主机", "r"));
    EXPECT_EQ(file.readSetting("市场", "评价主机"), "r");
    EXPECT_EQ(file.readSetting("市场", "登录主机"), "127.0.0.1:8080");
    // A write keeps the lines the reader skipped, byte for byte.
    EXPECT_NE(fileBytes(file.path()).find("garbage before any section\n"), std::string::npos);
}

// Names compare without ASCII case. When a section appears twice, only the first is read and
// written. The rewritten line takes the key spelling passed to the write, here HOST.
TEST_F(SettingsFileTest, NamesMatchWithoutAsciiCaseAndTheFirstSectionWins) {
    writeBytes(file.path(), "[Market]\nHost=a\n[market]\nhost=b\n");
    EXPECT_EQ(file.readSetting("MARKET", "host"), "a");
    ASSERT_TRUE(file.writeSetting("market", "HOST", "c"));
    EXPECT_EQ(file.readSetting("Market", "Host"), "c");
    EXPECT_EQ(fileBytes(file.path()), "[Market]\nHOST=c\n[market]\nhost=b\n");
}

TEST_F(SettingsFileTest, ValuesAreReadUpTo10239Bytes) {
    // Longer values come only from an edit by hand: the write refuses them.
    const std::string full(10239, 'v');
    // The 10243-byte value is cut to its first 10239 bytes, so "tail" is lost.
    testing::writeBytes(file.path(), "[s]\nk=" + full + "tail\n");
    EXPECT_EQ(file.readSetting("s", "k"), full);
    // Never cut inside a character: 3413 three-byte characters fit, the next does not.
    std::string chinese;
    for (int i = 0; i < 3500; ++i) chinese += "卡";
    testing::writeBytes(file.path(), "[s]\nk=" + chinese + "\n");
    // 3413 × 3 = 10239 bytes fill the limit exactly. A 3414th character would end at byte 10242,
    // so it is dropped whole rather than split.
    EXPECT_EQ(file.readSetting("s", "k"), chinese.substr(0, 3413 * 3));
}

// A value the reader would cut is refused, so what is set is what is read.
TEST_F(SettingsFileTest, AValueLongerThanTheReaderReturnsIsRefused) {
    const std::string full(SettingsFile::kMaxValueBytes, 'v');
    // The surrounding spaces do not count against the limit and are trimmed on read, so the value
    // reads back as full.
    ASSERT_TRUE(file.writeSetting("s", "k", "  " + full + "  "));
    EXPECT_EQ(file.readSetting("s", "k"), full);
    const auto before = fileBytes(file.path());
    std::string chinese;
    // 3414 three-byte characters make 10242 bytes, past what the reader returns.
    for (int i = 0; i < 3414; ++i) chinese += "卡";
    for (const std::string& value : {full + "v", std::string(100000, 'w'), chinese}) {
        EXPECT_FALSE(SettingsFile::fits(value));
        EXPECT_FALSE(file.writeSetting("s", "k", value)) << value.size();
    }
    // None of the three refused writes touched the file.
    EXPECT_EQ(fileBytes(file.path()), before);
}

// A settings file kept elsewhere behind links stays there; the links stay links.
TEST_F(SettingsFileTest, WritesThroughSymbolicLinks) {
    const auto dir = file.path().parent_path();
    const auto target = m_dir / "elsewhere" / "real.ini";
    testing::writeBytes(target, "[s]\nk=old\n");
    std::filesystem::create_directories(dir);
    std::filesystem::create_symlink(target, dir / "hop.ini");
    // file.path() → hop.ini (a relative link, resolved in dir) → target. The write must land in
    // target and leave both links in place, not replace a link with a plain file.
    std::filesystem::create_symlink("hop.ini", file.path());
    ASSERT_TRUE(file.writeSetting("s", "k", "new"));
    EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(file.path())));
    EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(dir / "hop.ini")));
    EXPECT_EQ(fileBytes(target), "[s]\nk=new\n");
    EXPECT_EQ(file.readSetting("s", "k"), "new");
}

// Each refused input could otherwise add or change a line other than its own key: a '\n' or '\r'
// in a value, ']' in a section name, '=' in a key, or an empty name. The file is left unchanged
// each time.
TEST_F(SettingsFileTest, LineBreaksCannotPlantOtherKeys) {
    ASSERT_TRUE(file.writeSetting("市场", "登录主机", "login.taobao.com"));
    const auto before = fileBytes(file.path());
    EXPECT_FALSE(file.writeSetting("阿里旺旺名", "阿里旺旺名称", "x\n[市场]\n登录主机=evil.example"));
    EXPECT_FALSE(file.writeSetting("阿里旺旺名", "阿里旺旺名称", "x\ry"));
    EXPECT_FALSE(file.writeSetting("a]b", "k", "v"));
    EXPECT_FALSE(file.writeSetting("s", "k=v", "v"));
    EXPECT_FALSE(file.writeSetting("s", "", "v"));
    EXPECT_FALSE(file.writeSetting("", "k", "v"));
    EXPECT_EQ(fileBytes(file.path()), before);
}

TEST_F(SettingsFileTest, WriteLeavesNoTemporaryFileBehind) {
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(file.writeSetting("s", "k" + std::to_string(i), "v"));
    std::vector<std::filesystem::path> names;
    for (const auto& e : std::filesystem::directory_iterator(file.path().parent_path())) names.push_back(e.path());
    // After three writes the folder holds only the settings file, so nothing a write made beside
    // it outlives the write.
    EXPECT_EQ(names, std::vector<std::filesystem::path>{file.path()});
}

TEST_F(SettingsFileTest, KeysFallBackToTheirDefaultsWhenEmpty) {
    // The free functions on keys read an empty or absent value as the key's default, so writing ""
    // brings the default back.
    EXPECT_EQ(readSetting(file, keys::loginHost), "login.taobao.com");
    EXPECT_EQ(readSetting(file, keys::senderAccount), "");
    ASSERT_TRUE(writeSetting(file, keys::loginHost, "127.0.0.1:18080"));
    EXPECT_EQ(readSetting(file, keys::loginHost), "127.0.0.1:18080");
    // keys::loginHost is stored under section 市场, key 登录主机.
    EXPECT_EQ(file.readSetting("市场", "登录主机"), "127.0.0.1:18080");
    ASSERT_TRUE(writeSetting(file, keys::loginHost, ""));
    EXPECT_EQ(readSetting(file, keys::loginHost), "login.taobao.com");
}

TEST_F(SettingsFileTest, UnreadableFileIsNotReplaced) {
    // With a directory at the file's path, the read gives empty and the write fails without
    // removing the directory.
    std::filesystem::create_directories(file.path());  // a directory where the file should be
    EXPECT_EQ(file.readSetting("s", "k"), "");
    EXPECT_FALSE(file.writeSetting("s", "k", "v"));
    EXPECT_TRUE(std::filesystem::is_directory(file.path()));
}

// The reason reaches the seller with the file it is about.
TEST_F(SettingsFileTest, AFailedWriteSaysWhyAndNamesTheFile) {
    std::string error;
    std::filesystem::create_directories(file.path());
    EXPECT_FALSE(file.writeSetting("s", "k", "v", error));
    // The error text names the file by its UTF-8 path.
    EXPECT_NE(error.find(utf8OfPath(file.path())), std::string::npos) << error;

    // The folder cannot hold a new file: a plain file stands where it should be.
    std::filesystem::remove(file.path());
    writeBytes(m_dir / "not a folder", "x");
    // "not a folder" is a plain file, so nothing can be created beneath it, and the message starts
    // with "cannot replace <path>: ".
    SettingsFile inside(SettingsFile::defaultPath(m_dir / "not a folder"));
    EXPECT_FALSE(inside.writeSetting("s", "k", "v", error));
    EXPECT_NE(error.find("cannot replace " + utf8OfPath(inside.path()) + ": "), std::string::npos) << error;

    EXPECT_FALSE(file.writeSetting("s", "k", "two\nlines", error));
    EXPECT_NE(error.find("line break"), std::string::npos) << error;
    // The same error string can be passed again; the write succeeds once the path is free.
    EXPECT_TRUE(file.writeSetting("s", "k", "v", error));
}

// The text is kept between reads once the file has settled; a change by
// another program, in place or by replacing the file, is read at the next read.
TEST_F(SettingsFileTest, ChangesByOtherProgramsAreReadAfterTheTextWasKept) {
    // label names the folder and failure messages, apply changes the file from outside, and
    // valueAfter is what k must read afterwards.
    struct Change {
        const char* label;
        void (*apply)(const std::filesystem::path& file);
        const char* valueAfter;
    };
    const Change changes[] = {
        {"in_place_same_size", [](const std::filesystem::path& f) { writeBytes(f, "[s]\nk=new1\n"); }, "new1"},
        {"in_place_longer", [](const std::filesystem::path& f) { writeBytes(f, "[s]\nk=longer\n"); }, "longer"},
        {"replaced",
         [](const std::filesystem::path& f) {
             auto other = f;
             other += ".other";
             writeBytes(other, "[s]\nk=new2\n");
             // Renaming over f puts a different file at the same path.
             std::filesystem::rename(other, f);
         },
         "new2"},
        {"removed", [](const std::filesystem::path& f) { std::filesystem::remove(f); }, ""},
    };
    // deque::emplace_back never moves elements already stored, unlike std::vector, so each
    // SettingsFile keeps its address.
    std::deque<SettingsFile> files;  // a SettingsFile stays where it was made
    for (const auto& change : changes) {
        files.emplace_back(m_dir / change.label / "设置保存文件.ini");
        writeBytes(files.back().path(), "[s]\nk=old1\n");
    }
    // Past the file system's clock step, so that the reads below are kept.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    for (std::size_t i = 0; i < files.size(); ++i) {
        // This first read, taken after the sleep, is the one whose text is kept.
        EXPECT_EQ(files[i].readSetting("s", "k"), "old1");
        changes[i].apply(files[i].path());
        EXPECT_EQ(files[i].readSetting("s", "k"), changes[i].valueAfter) << changes[i].label;
        // The write must start from the changed file, not the kept text. Otherwise it would bring
        // back k=old1, which the next check catches. In the removed case it creates a file holding
        // only j, so k still reads "".
        ASSERT_TRUE(files[i].writeSetting("s", "j", "v")) << changes[i].label;
        EXPECT_EQ(files[i].readSetting("s", "k"), changes[i].valueAfter) << changes[i].label;
    }
}

}  // namespace
}  // namespace vartelo
