// The typed readers of the D-Bus layer, on messages built here: the shapes
// BlueZ sends (GetManagedObjects, InterfacesAdded, PropertiesChanged).
#include "shell/dbus.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace quorvane::shell::dbus {
namespace {

// A message whose body `write` fills through an append iterator.
MessagePtr message(const std::function<void(DBusMessageIter*)>& write) {
  MessagePtr m(dbus_message_new_signal("/org/bluez/hci0", "org.freedesktop.DBus.Properties", "PropertiesChanged"));
  DBusMessageIter it;
  dbus_message_iter_init_append(m.get(), &it);
  write(&it);
  return m;
}

void append_string(DBusMessageIter* it, const char* s) { dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &s); }

// One {key: variant} entry; `write` appends the value inside the variant.
void entry(DBusMessageIter* dict, const char* key, const char* signature,
           const std::function<void(DBusMessageIter*)>& write) {
  DBusMessageIter e;
  DBusMessageIter v;
  dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, &e);
  append_string(&e, key);
  dbus_message_iter_open_container(&e, DBUS_TYPE_VARIANT, signature, &v);
  write(&v);
  dbus_message_iter_close_container(&e, &v);
  dbus_message_iter_close_container(dict, &e);
}

// A Device1 property map as BlueZ sends it.
void device_properties(DBusMessageIter* it) {
  DBusMessageIter dict;
  dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "{sv}", &dict);
  entry(&dict, "Address", "s", [](DBusMessageIter* v) { append_string(v, "C4:DD:57:01:02:03"); });
  entry(&dict, "RSSI", "n", [](DBusMessageIter* v) {
    dbus_int16_t rssi = -67;
    dbus_message_iter_append_basic(v, DBUS_TYPE_INT16, &rssi);
  });
  entry(&dict, "Connected", "b", [](DBusMessageIter* v) {
    dbus_bool_t b = TRUE;
    dbus_message_iter_append_basic(v, DBUS_TYPE_BOOLEAN, &b);
  });
  entry(&dict, "UUIDs", "as", [](DBusMessageIter* v) {
    DBusMessageIter a;
    dbus_message_iter_open_container(v, DBUS_TYPE_ARRAY, "s", &a);
    append_string(&a, "FE25C237-0ECE-443C-B0AA-E02033E7029D");
    append_string(&a, "0000180a-0000-1000-8000-00805f9b34fb");
    dbus_message_iter_close_container(v, &a);
  });
  entry(&dict, "Value", "ay", [](DBusMessageIter* v) {
    const unsigned char bytes[] = {0x01, 0x00, 0xFF, 0xC0};
    const unsigned char* p = bytes;
    DBusMessageIter a;
    dbus_message_iter_open_container(v, DBUS_TYPE_ARRAY, "y", &a);
    dbus_message_iter_append_fixed_array(&a, DBUS_TYPE_BYTE, &p, 4);
    dbus_message_iter_close_container(v, &a);
  });
  // A shape no property we read has: read as nothing, not an error.
  entry(&dict, "ManufacturerData", "a{qv}", [](DBusMessageIter* v) {
    DBusMessageIter a;
    dbus_message_iter_open_container(v, DBUS_TYPE_ARRAY, "{qv}", &a);
    dbus_message_iter_close_container(v, &a);
  });
  dbus_message_iter_close_container(it, &dict);
}

TEST(DbusReaders, ReadAPropertyMap) {
  auto m = message(device_properties);
  DBusMessageIter it;
  ASSERT_TRUE(dbus_message_iter_init(m.get(), &it));
  auto properties = read_properties(&it);
  ASSERT_TRUE(properties.ok()) << properties.error();
  EXPECT_EQ(*property<std::string>(*properties, "Address"), "C4:DD:57:01:02:03");
  EXPECT_EQ(*property<std::int64_t>(*properties, "RSSI"), -67);
  EXPECT_TRUE(*property<bool>(*properties, "Connected"));
  EXPECT_EQ(property<std::vector<std::string>>(*properties, "UUIDs")->size(), 2u);
  EXPECT_EQ(*property<std::vector<std::uint8_t>>(*properties, "Value"), (std::vector<std::uint8_t>{1, 0, 0xFF, 0xC0}));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(properties->at("ManufacturerData")));
  EXPECT_EQ(property<bool>(*properties, "Address"), nullptr);  // present, another type
  EXPECT_EQ(property<bool>(*properties, "Paired"), nullptr);
}

TEST(DbusReaders, ReadManagedObjectsInTheOrderListed) {
  auto m = message([](DBusMessageIter* it) {
    DBusMessageIter objects;
    dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "{oa{sa{sv}}}", &objects);
    for (const char* path : {"/org/bluez/hci1", "/org/bluez/hci0", "/org/bluez/hci0/dev_C4_DD_57_01_02_03"}) {
      DBusMessageIter e;
      DBusMessageIter interfaces;
      DBusMessageIter ie;
      dbus_message_iter_open_container(&objects, DBUS_TYPE_DICT_ENTRY, nullptr, &e);
      dbus_message_iter_append_basic(&e, DBUS_TYPE_OBJECT_PATH, &path);
      dbus_message_iter_open_container(&e, DBUS_TYPE_ARRAY, "{sa{sv}}", &interfaces);
      dbus_message_iter_open_container(&interfaces, DBUS_TYPE_DICT_ENTRY, nullptr, &ie);
      const bool device = std::string(path).find("dev_") != std::string::npos;
      append_string(&ie, device ? "org.bluez.Device1" : "org.bluez.Adapter1");
      device_properties(&ie);
      dbus_message_iter_close_container(&interfaces, &ie);
      dbus_message_iter_close_container(&e, &interfaces);
      dbus_message_iter_close_container(&objects, &e);
    }
    dbus_message_iter_close_container(it, &objects);
  });
  DBusMessageIter it;
  ASSERT_TRUE(dbus_message_iter_init(m.get(), &it));
  auto objects = read_managed_objects(&it);
  ASSERT_TRUE(objects.ok()) << objects.error();
  ASSERT_EQ(objects->size(), 3u);
  EXPECT_EQ((*objects)[0].first, "/org/bluez/hci1");
  EXPECT_EQ((*objects)[1].first, "/org/bluez/hci0");
  const auto& device = (*objects)[2].second.at("org.bluez.Device1");
  EXPECT_EQ(*property<std::string>(device, "Address"), "C4:DD:57:01:02:03");
}

TEST(DbusReaders, RefuseAnotherSignature) {
  auto m = message([](DBusMessageIter* it) { append_string(it, "not a map"); });
  DBusMessageIter it;
  ASSERT_TRUE(dbus_message_iter_init(m.get(), &it));
  EXPECT_FALSE(read_properties(&it).ok());
  EXPECT_FALSE(read_managed_objects(&it).ok());
  EXPECT_FALSE(read_byte_array(&it).ok());
  EXPECT_FALSE(read_variant(&it).ok());
}

}  // namespace
}  // namespace quorvane::shell::dbus
