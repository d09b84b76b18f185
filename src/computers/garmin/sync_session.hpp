#pragma once
// The Garmin sync session: garmin_start_sync lists the watch's dive files and
// keeps a link and a queue of the files the caller lacks; each
// garmin_download_next fetches one; garmin_finish_sync ends it. Also
// disconnect_garmin, which ends the session before it disconnects.
//
// The slot is only touched under the Garmin session lock, which is only
// taken through a DeviceGuard, that is after the dive-computer lock.
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "computers/ble_access.hpp"
#include "computers/garmin/filesync.hpp"
#include "computers/garmin/link.hpp"
#include "core/result.hpp"
#include "dispatch/registry.hpp"
#include "runtime/task.hpp"

namespace quorvane::computers::garmin {

struct GarminSyncSession {
  std::string address;  // to reconnect
  std::shared_ptr<GfdiLink> link;
  std::deque<ListingEntry> queue;  // still to download, in listing order
};

// The one session of the process, guarded by the Garmin session lock.
struct GarminSessionSlot {
  std::optional<GarminSyncSession> session;
};

// Ends the open session, if any: its link gets the closing message, whose
// outcome is ignored. Takes and releases the session lock through `device`.
// Answers whether a session was open.
runtime::Task<bool> end_garmin_session(DeviceGuard& device, GarminSessionSlot& slot);

runtime::Task<Result<dispatch::ResultJson>> garmin_start_sync(std::shared_ptr<BleAccess> access,
                                                              std::shared_ptr<GarminSessionSlot> slot,
                                                              std::string address,
                                                              std::vector<std::string> skip_ids);
runtime::Task<Result<dispatch::ResultJson>> garmin_download_next(std::shared_ptr<BleAccess> access,
                                                                 std::shared_ptr<GarminSessionSlot> slot);
runtime::Task<Status> garmin_finish_sync(std::shared_ptr<BleAccess> access, std::shared_ptr<GarminSessionSlot> slot);
runtime::Task<Status> disconnect_garmin(std::shared_ptr<BleAccess> access, std::shared_ptr<GarminSessionSlot> slot);

}  // namespace quorvane::computers::garmin
