// The address rules hostOf, pathOf and portOf, on the shapes of address the
// program meets and on the odd ones the rules still decide.

#include <gtest/gtest.h>

#include "net/http_engine.h"

namespace vartelo {
namespace {

struct AddressCase {
    const char* url;
    const char* host;
    const char* hostWithPort;
    const char* path;
    int port;
};

class AddressRules : public ::testing::TestWithParam<AddressCase> {};

TEST_P(AddressRules, SplitTheAddress) {
    const AddressCase& c = GetParam();
    EXPECT_EQ(hostOf(c.url, false), c.host);
    EXPECT_EQ(hostOf(c.url, true), c.hostWithPort);
    EXPECT_EQ(pathOf(c.url), c.path);
    EXPECT_EQ(portOf(c.url), c.port);
}

INSTANTIATE_TEST_SUITE_P(
    Engine, AddressRules,
    ::testing::Values(AddressCase{"http://wuliu.taobao.com/user/order_list_new.htm", "wuliu.taobao.com",
                                  "wuliu.taobao.com", "/user/order_list_new.htm", 80},
                      AddressCase{"http://127.0.0.1:18080/user/consign_dummy.htm?trade_id=1&order_id=2", "127.0.0.1",
                                  "127.0.0.1:18080", "/user/consign_dummy.htm?trade_id=1&order_id=2", 18080},
                      AddressCase{"http://Rate.TaoBao.com", "rate.taobao.com", "rate.taobao.com", "/", 80},
                      AddressCase{"http://Shop.Example.com:81", "shop.example.com", "shop.example.com:81", "/", 81},
                      // Without "http://" the host starts at the first character.
                      AddressCase{"shop.example.com/a/b", "shop.example.com", "shop.example.com", "/a/b", 80},
                      // The first "http://" marks the host, wherever it stands.
                      AddressCase{"go:http://shop.example.com/x", "shop.example.com", "shop.example.com", "/x", 80},
                      AddressCase{"http://a.example.com/r?to=http://b.example.com/", "a.example.com", "a.example.com",
                                  "/r?to=http://b.example.com/", 80},
                      // A host whose name also occurs earlier in the address still gets its own path.
                      AddressCase{"http://tt/list", "tt", "tt", "/list", 80},
                      AddressCase{"http://host:/x", "host", "host:", "/x", 0}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

}  // namespace
}  // namespace vartelo
