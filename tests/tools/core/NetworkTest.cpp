// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include "tools/core/Network.h"

namespace database_provider::recordctl {

TEST(Network, FilesAndThisMachineAreNotInTheClear) {
  for (const char* store :
       {"file:records.db", "localhost", "LOCALHOST:27017", "127.0.0.1", "127.1.2.3:27018", "::1", "[::1]:27017",
        "mongodb://localhost/", "mongodb://anna:p%40w@127.0.0.1:27017,localhost:27018/db?replicaSet=s",
        "mongodb://[::1]:27017/", "mongodb://%2Ftmp%2Fmongodb-27017.sock/"}) {
    EXPECT_FALSE(isInTheClear(store)) << store;
  }
}

TEST(Network, OtherMachinesAreInTheClearWithoutTls) {
  for (const char* store :
       {"db.example.org", "db.example.org:27017", "192.168.1.7", "2001:db8::1", "[2001:db8::1]:27017",
        "mongodb://db.example.org/", "mongodb://localhost@db.example.org/", "mongodb://localhost,db.example.org/",
        "mongodb://db.example.org/?tls=false", "mongodb://db.example.org/?replicaSet=s&ssl=false",
        "mongodb+srv://db.example.org/?tls=false", "mongodb://127.0.0.1@10.0.0.1:27017/"}) {
    EXPECT_TRUE(isInTheClear(store)) << store;
  }
}

TEST(Network, OtherMachinesAreNotInTheClearUnderTls) {
  for (const char* store : {"mongodb://db.example.org/?tls=true", "mongodb://db.example.org/?w=1&ssl=TRUE",
                            "mongodb://db.example.org/?tlsCAFile=/etc/ca.pem", "mongodb+srv://db.example.org/"}) {
    EXPECT_FALSE(isInTheClear(store)) << store;
  }
}

TEST(Network, OfOneAddressIsWarnedOnce) {
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 2; ++i) {
    warnWhenInTheClear("db.example.org");
    warnWhenInTheClear("localhost");
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "recordctl: warning: the connection is not encrypted, and whoever is on the way reads along; give an "
            "address with tls=true\n");
}

}  // namespace database_provider::recordctl
