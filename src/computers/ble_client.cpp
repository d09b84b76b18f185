/*
 * Stateless helpers for the Bluetooth LE client: UUID comparison, the scan filter built on it, and
 * the text for each error kind.
 */
#include "computers/ble_client.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace quorvane::computers {

bool same_uuid(std::string_view a, std::string_view b) {
  // Folds ASCII letters only, whatever the locale: 'A' (65) becomes 'a' (97).
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
  // Given both ends, std::equal also compares lengths: "180D" matches "180d", but a short UUID
  // never matches its long form.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [&](char x, char y) { return lower(static_cast<unsigned char>(x)) == lower(static_cast<unsigned char>(y)); });
}

bool ScanFilter::passes(const BleDevice& device) const {
  // Without this an empty filter would pass nothing, because any_of over an empty range is false.
  if (services.empty()) return true;
  // One shared service is enough; a device that lists none fails any non-empty filter.
  return std::any_of(services.begin(), services.end(), [&](const std::string& wanted) {
    return std::any_of(device.services.begin(), device.services.end(),
                       [&](const std::string& offered) { return same_uuid(wanted, offered); });
  });
}

std::string ble_error_text(const BleError& error) {
  // Kinds with a fixed text ignore `detail`; the others build it into the message.
  switch (error.kind) {
    case BleErrorKind::Stack: return "BlueZ error: " + error.detail;
    case BleErrorKind::UnknownPeripheral: return fmt::format("There is no peripheral with id: {}", error.detail);
    case BleErrorKind::CharacteristicMissing: return fmt::format("Characteristic {} not available", error.detail);
    case BleErrorKind::NotConnected: return "No device connected";
    case BleErrorKind::AlreadyConnected: return "Device is already connected.";
    case BleErrorKind::HandlerNotInitialized: return "Handler not initialized";
    case BleErrorKind::StateNotSent: return fmt::format("could not send State: {}", error.detail);
    case BleErrorKind::NoAdapter: return "no bluetooth adapters found";
    case BleErrorKind::DisconnectFailed: return "Unknown error during disconnect";
    case BleErrorKind::ConnectFailed: return "Unknown error during connect";
    case BleErrorKind::ManufacturerMaskLength: return "Mask must match manufacturer data length";
    case BleErrorKind::Timeout: return fmt::format("Timeout during execution of {}", error.detail);
    case BleErrorKind::TaskJoin: return fmt::format("Failed to join Task: {}", error.detail);
  }
  // Reached only when `kind` matches no case above; the bare detail is then the whole text.
  return error.detail;
}

}  // namespace quorvane::computers
