// Decoding and encoding a 10,000-record page (about 10 MB of JSON) through
// the generated models, timed beside `jq .` on the same file.
//   decode_bench [file]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "clients/runtime/call.h"
#include "clients/sample/models.h"

using clients::sample::Page;
using clients::sample::Pet;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

Page MakePage(int n) {
  std::vector<Pet> docs;
  docs.reserve(n);
  for (int i = 0; i < n; ++i) {
    Pet p = clients::sample::NewPet("project-" + std::to_string(i), {}, std::nullopt);
    std::vector<std::string> urls;
    for (int k = 0; k < 11; ++k)
      urls.push_back("https://git.example.com/team-" + std::to_string(i % 97) + "/repo-" + std::to_string(i) +
                     "/branch/" + std::to_string(k));
    p.SetPhotoUrls(std::move(urls));
    p.SetId(1000000 + i);
    p.SetTag(i % 3 ? "tag <" + std::to_string(i) + ">" : "");
    p.SetStatus(clients::sample::PETSTATUS_AVAILABLE);
    p.SetBorn(clients::runtime::Time(1700000000 + i, (i % 1000) * 1000000));
    p.SetWeight(0.05f * static_cast<float>(i));
    p.SetChatId("chat-" + std::to_string(i));
    std::map<std::string, std::string> attrs;
    for (const char* k : {"language", "framework", "owner", "license", "visibility"})
      attrs[k] = std::string(k) + "-value-" + std::to_string(i % 13);
    p.SetAttrs(std::move(attrs));
    clients::sample::Owner o;
    o.SetName("Owner Name " + std::to_string(i % 101) + " \u00e9");
    p.SetOwner(std::move(o));
    docs.push_back(std::move(p));
  }
  Page page;
  page.SetDocs(std::move(docs));
  return page;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path = argc > 1 ? argv[1] : "/tmp/corvane-decode-bench.json";
  Page page = MakePage(10000);
  auto text = page.MarshalJSON();
  if (!text) {
    std::cerr << text.error().Text() << "\n";
    return 1;
  }
  std::ofstream(path, std::ios::binary) << *text;
  std::printf("document: %s, %.1f MB\n", path.c_str(), text->size() / 1e6);

  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string body = ss.str();

  auto t0 = Clock::now();
  std::optional<Page> decoded;
  auto st = clients::runtime::DecodeResult<Page>(clients::runtime::FixJSON(body), &decoded);
  auto t1 = Clock::now();
  if (!st || !decoded) {
    std::cerr << "decode failed: " << (st ? "empty" : st.error().Text()) << "\n";
    return 1;
  }
  auto again = decoded->MarshalJSON();
  auto t2 = Clock::now();
  if (!again || *again != body) {
    std::cerr << "re-encoding differs from the input\n";
    return 1;
  }
  std::printf("decode (with time-stamp repair): %.0f ms\n", Ms(t0, t1));
  std::printf("encode: %.0f ms\n", Ms(t1, t2));

  std::string cmd = "jq . '" + path + "' > /dev/null";
  auto t3 = Clock::now();
  int rc = std::system(cmd.c_str());
  auto t4 = Clock::now();
  if (rc != 0) {
    std::printf("jq: not available (status %d)\n", rc);
  } else {
    std::printf("jq . > /dev/null: %.0f ms\n", Ms(t3, t4));
  }
  return 0;
}
