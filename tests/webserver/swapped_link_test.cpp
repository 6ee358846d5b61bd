#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "web_test_util.h"

namespace {

// Keeps turning `link` between two targets, each turn atomic (a new link under a
// temporary name renamed over it), so the name always exists and names one of them.
class LinkSwapper {
 public:
  LinkSwapper(std::string link, std::string inside, std::string outside)
      : link_(std::move(link)), inside_(std::move(inside)), outside_(std::move(outside)) {
    EXPECT_EQ(symlink(inside_.c_str(), link_.c_str()), 0);
    thread_ = std::thread([this] {
      const std::string temp = link_ + ".new";
      for (bool out = true; !stop_.load(); out = !out) {
        unlink(temp.c_str());
        if (symlink((out ? outside_ : inside_).c_str(), temp.c_str()) == 0) rename(temp.c_str(), link_.c_str());
      }
    });
  }
  ~LinkSwapper() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::string link_, inside_, outside_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A visitor who can swap links inside a mapped folder still gets only what lies inside
// it: the file served is the file checked, whether sent as it is, filled in as a
// template, or handed to a CGI program.
TEST(SwappedLinks, NeverServeTheFileOutsideTheFolder) {
  WebServerFixture f;
  TempDir outside;
  f.host.cgi = {{"cgi", "/bin/cat", ""}};
  struct Case {
    const char* name;
    int requests;
  } cases[] = {{"photo.jpg", 3000}, {"page.htm", 3000}, {"run.cgi", 400}};
  ASSERT_TRUE(f.Start());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string secret = outside.Write(std::string("secret-") + c.name, "OUTSIDE the folder");
    const std::string good = f.docs.Write(std::string("good-") + c.name, "INSIDE the folder");
    LinkSwapper swapper(f.docs.File(c.name), good, secret);
    int inside = 0, leaked = 0;
    for (int i = 0; i < c.requests; ++i) {
      const std::string reply = f.Get(std::string("/") + c.name);
      if (reply.find("OUTSIDE") != std::string::npos) ++leaked;
      if (reply.find("INSIDE the folder") != std::string::npos) ++inside;
    }
    EXPECT_EQ(leaked, 0);
    EXPECT_GT(inside, 0);
  }
}

}  // namespace
