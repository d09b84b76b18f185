#include "ble/sim_shearwater.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "computers/services.hpp"
#include "computers/shearwater/framing.hpp"
#include "computers/shearwater/link.hpp"

namespace quorvane::testing {

namespace shearwater = computers::shearwater;

void SimShearwater::answer(Bytes request, std::vector<Bytes> replies, runtime::Duration delay) {
  std::lock_guard lock(m_);
  script_[std::move(request)] = Script{std::move(replies), delay};
}

std::vector<Bytes> SimShearwater::requests() const {
  std::lock_guard lock(m_);
  return requests_;
}

Bytes SimShearwater::reply_frame(const Bytes& payload) {
  Bytes plain{0x01, 0xFF, static_cast<std::uint8_t>(payload.size() + 1), 0x00};
  plain.insert(plain.end(), payload.begin(), payload.end());
  Bytes frame;
  for (std::uint8_t b : plain) {
    if (b == 0xC0 || b == 0xDB) {
      frame.push_back(0xDB);
      frame.push_back(b == 0xC0 ? 0xDC : 0xDD);
    } else {
      frame.push_back(b);
    }
  }
  frame.push_back(0xC0);
  return frame;
}

std::vector<GattCharacteristic> SimShearwater::characteristics() const {
  return {{std::string(shearwater::kService), std::string(shearwater::kCharacteristic)}};
}

void SimShearwater::on_write(const std::string& characteristic, const Bytes& data, PeripheralLink& link) {
  if (characteristic != shearwater::kCharacteristic) return;
  {
    std::lock_guard lock(m_);
    for (std::uint8_t b : data) {
      partial_.push_back(b);
      if (b != shearwater::kSlipEnd) continue;
      Bytes unescaped = shearwater::unescape_frame(partial_);
      partial_.clear();
      // 01 00 FF 01 (n+1) 00, then the payload.
      if (unescaped.size() < 6) continue;
      Bytes payload(unescaped.begin() + 6, unescaped.end());
      requests_.push_back(payload);
      auto scripted = script_.find(payload);
      if (scripted == script_.end()) continue;
      runtime::Duration after = scripted->second.delay;
      for (const Bytes& reply : scripted->second.replies) {
        const Bytes frame = reply_frame(reply);
        for (std::size_t at = 0; at < frame.size(); at += kChunk) {
          Bytes notification{sequence_++, 0x00};
          const std::size_t end = std::min(frame.size(), at + kChunk);
          notification.insert(notification.end(), frame.begin() + at, frame.begin() + end);
          link.notify(std::string(shearwater::kCharacteristic), std::move(notification), after);
        }
      }
    }
  }
}

FakeDevice shearwater_device(std::string address, std::string name, std::shared_ptr<SimShearwater> sim) {
  FakeDevice device;
  device.address = std::move(address);
  device.name = std::move(name);
  device.services = {std::string(computers::kShearwaterService)};
  device.peripheral = std::move(sim);
  return device;
}

}  // namespace quorvane::testing
