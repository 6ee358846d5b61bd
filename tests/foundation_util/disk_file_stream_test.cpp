#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "foundation/data_stream.h"
#include "foundation/disk_file.h"
#include "support/temp_dir.h"

namespace {

TEST(DiskFile, OpenModesAndCounts) {
  TempDir dir;
  const std::string path = dir.Write("a.txt", "old contents");
  CDiskFile f;
  ASSERT_TRUE(f.OpenNew(path, CDiskFile::GENERIC_WRITE));  // empties the file
  EXPECT_EQ(f.GetSize(), 0u);
  uint32_t written = 99;
  EXPECT_FALSE(f.Write("", 0, &written));  // an empty text writes nothing
  EXPECT_EQ(written, 0u);
  EXPECT_TRUE(f.Write("0123456789", 0, &written));
  EXPECT_EQ(written, 10u);
  EXPECT_EQ(f.GetPosition(), 10u);
  EXPECT_TRUE(f.WriteText(""));
  EXPECT_TRUE(f.Close());
  EXPECT_EQ(TempDir::Read(path), "0123456789");

  ASSERT_TRUE(f.OpenExisting(path, CDiskFile::GENERIC_READ));
  char buf[32];
  uint32_t got = 0;
  EXPECT_TRUE(f.Read(buf, sizeof buf, &got));
  EXPECT_EQ(got, 10u);
  EXPECT_FALSE(f.Read(buf, sizeof buf, &got));  // end of file
  EXPECT_EQ(got, 0u);
  EXPECT_FALSE(f.Write("x", 1));  // opened for reading only
  f.Close();

  EXPECT_FALSE(f.OpenExisting(dir.File("missing"), CDiskFile::GENERIC_READ));
  EXPECT_FALSE(f.IsOpen());
  EXPECT_NE(f.LastError(), 0);
  EXPECT_FALSE(f.Write("x", 1));
  EXPECT_FALSE(f.Read(buf, 1, &got));
  EXPECT_EQ(f.GetPosition(), 0u);
  EXPECT_FALSE(f.OpenExisting(dir.path(), CDiskFile::GENERIC_READ));  // a folder is no file
  EXPECT_FALSE(CDiskFile().Open());                                 // no name
}

TEST(DiskFile, BackslashPathsAndCloseOnExec) {
  TempDir dir;
  std::string windowsStyle = dir.path() + "\\b.txt";
  CDiskFile f;
  ASSERT_TRUE(f.OpenNew(windowsStyle.c_str(), CDiskFile::GENERIC_WRITE));
  EXPECT_TRUE(fcntl(f.Descriptor(), F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(f.WriteText("x"));
  f.Close();
  EXPECT_EQ(TempDir::Read(dir.File("b.txt")), "x");
}

TEST(DiskFile, AWriteThatDoesNotFitFails) {
  // /dev/full refuses every byte: the failure must show, never a success.
  CDiskFile f;
  ASSERT_TRUE(f.OpenExisting("/dev/full", CDiskFile::GENERIC_WRITE));
  uint32_t written = 7;
  EXPECT_FALSE(f.Write("abc", 3, &written));
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(f.LastError(), ENOSPC);
}

TEST(DiskFile, PasswordRoundTripAndPlainWithout) {
  TempDir dir;
  const std::string path = dir.File("c.bin");
  std::string data;
  for (int i = 0; i < 1000; ++i) data.push_back(static_cast<char>(i * 13));
  {
    CDiskFile f;
    f.SetPassword("abc");
    ASSERT_TRUE(f.OpenNew(path, CDiskFile::GENERIC_WRITE));
    ASSERT_TRUE(f.Write(data.data(), 10));
    ASSERT_TRUE(f.Write(data.data() + 10, static_cast<uint32_t>(data.size() - 10)));
    EXPECT_TRUE(f.Close());
  }
  const std::string stored = TempDir::Read(path);
  ASSERT_EQ(stored.size(), data.size());
  EXPECT_NE(stored, data);
  {
    CDiskFile f;
    f.SetPassword("abc");
    ASSERT_TRUE(f.OpenExisting(path, CDiskFile::GENERIC_READ));
    std::string back(data.size(), '\0');
    uint32_t got = 0;
    ASSERT_TRUE(f.Read(back.data(), static_cast<uint32_t>(back.size()), &got));
    EXPECT_EQ(back, data);
  }
  {
    // Resuming at a position gives the keystream from that position on.
    CDiskFile f;
    f.SetPassword("abc");
    ASSERT_TRUE(f.OpenExisting(path, CDiskFile::GENERIC_READ));
    f.SetCipherPosition(333);
    ASSERT_TRUE(f.Seek(333));
    char part[100];
    ASSERT_TRUE(f.Read(part, sizeof part));
    EXPECT_EQ(std::string(part, sizeof part), data.substr(333, 100));
  }
  CDiskFile plain;
  ASSERT_TRUE(plain.OpenNew(path, CDiskFile::GENERIC_WRITE));
  ASSERT_TRUE(plain.WriteText(data));
  plain.Close();
  EXPECT_EQ(TempDir::Read(path), data);
}

TEST(DataStream, GrowsReadsAndStartsAgain) {
  CDataStream s;
  uint32_t done = 0;
  EXPECT_TRUE(s.Write("0123456789", 0, &done));
  EXPECT_EQ(done, 10u);
  EXPECT_EQ(s.GetWritePosition(), 10u);
  EXPECT_EQ(s.BlockSize(), 16u);
  EXPECT_EQ(s.View(), "0123456789");
  EXPECT_TRUE(s.Write("abcdefghij", 10));
  EXPECT_EQ(s.BlockSize(), 20u);  // exactly what is needed
  EXPECT_EQ(s.GetAvailable(), 20u);

  char buf[64];
  EXPECT_TRUE(s.Read(buf, 5, &done));
  EXPECT_EQ(std::string(buf, done), "01234");
  EXPECT_TRUE(s.Read(buf, sizeof buf, &done));  // more than there is
  EXPECT_EQ(std::string(buf, done), "56789abcdefghij");
  EXPECT_TRUE(s.Read(buf, sizeof buf, &done));
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(s.GetAvailable(), 0u);

  EXPECT_TRUE(s.WriteText("xyz"));
  EXPECT_EQ(s.GetReadPosition(), 0u);
  EXPECT_EQ(s.GetWritePosition(), 3u);
  EXPECT_EQ(s.View(), "xyz");
  EXPECT_EQ(s.TransferCount(), 23u);
  EXPECT_EQ(s.GetFreeSpace(), -1);
  EXPECT_TRUE(s.Read(nullptr, 2, &done));  // discarded
  EXPECT_EQ(done, 2u);
  EXPECT_FALSE(s.Failed());
}

TEST(FileDataStream, WritesThroughAndReportsFailure) {
  TempDir dir;
  const std::string path = dir.File("s.txt");
  {
    CFileDataStream out(path.c_str(), nullptr, CDiskFile::GENERIC_WRITE, true);
    ASSERT_TRUE(out.IsOpen());
    EXPECT_TRUE(out.WriteText("hello "));
    EXPECT_TRUE(out.Write("world", 0));
    EXPECT_EQ(out.GetWritePosition(), 11u);
    EXPECT_TRUE(out.Close());
  }
  EXPECT_EQ(TempDir::Read(path), "hello world");
  {
    CFileDataStream in(path.c_str(), nullptr, CDiskFile::GENERIC_READ, false);
    char buf[32];
    uint32_t done = 0;
    in.Read(buf, sizeof buf, &done);
    EXPECT_EQ(std::string(buf, done), "hello world");
  }
  CFileDataStream broken(dir.File("no\\such\\folder\\x.txt").c_str(), nullptr, CDiskFile::GENERIC_WRITE, true);
  EXPECT_FALSE(broken.IsOpen());
  uint32_t done = 5;
  EXPECT_FALSE(broken.Write("abc", 3, &done));
  EXPECT_EQ(done, 0u);
  EXPECT_TRUE(broken.Failed());
  EXPECT_FALSE(broken.Close());
  EXPECT_NE(broken.DiskFile().LastError(), 0);
}

}  // namespace
