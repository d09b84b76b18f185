#pragma once
// SimShearwater: a Shearwater dive computer's GATT side for the fake client.
// It reassembles each request from the writes (SLIP, ended by C0), takes the
// payload out of its frame, and answers from a script: for a request's
// payload, reply payloads sent back as escaped reply frames, cut into
// notifications that each start with two bytes outside the frame.
//
//   auto sim = std::make_shared<SimShearwater>();
//   sim->answer({0x35, 0x00, 0x34, 0xE0, 0x00, 0x00, 0x00}, {{0x01, 0x02}}, 50ms);
//   client->add_device({.address = ..., .services = {kShearwaterService}, .peripheral = sim});
//   ... sim->requests() holds every payload the host sent.
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ble/fake_ble_client.hpp"
#include "computers/ble_client.hpp"
#include "runtime/runtime.hpp"

namespace quorvane::testing {

class SimShearwater final : public FakePeripheral {
 public:
  // Notifications carry at most this many bytes of the frame each.
  static constexpr std::size_t kChunk = 18;

  // On `request`, sends each reply in turn, the first after `delay`.
  void answer(Bytes request, std::vector<Bytes> replies, runtime::Duration delay = {});
  // The payloads received so far, in order.
  std::vector<Bytes> requests() const;

  // 01 FF (n+1) 00 + payload, escaped, ended by C0.
  static Bytes reply_frame(const Bytes& payload);

  std::vector<GattCharacteristic> characteristics() const override;
  void on_write(const std::string& characteristic, const Bytes& data, PeripheralLink& link) override;

 private:
  struct Script {
    std::vector<Bytes> replies;
    runtime::Duration delay;
  };

  mutable std::mutex m_;
  Bytes partial_;
  std::vector<Bytes> requests_;
  std::map<Bytes, Script> script_;
  std::uint8_t sequence_ = 0;
};

// A Shearwater computer in range, advertising the Shearwater service, with
// `sim` as its GATT side.
FakeDevice shearwater_device(std::string address, std::string name,
                             std::shared_ptr<SimShearwater> sim = std::make_shared<SimShearwater>());

}  // namespace quorvane::testing
