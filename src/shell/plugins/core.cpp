/*
 * Implements the id table for resources held by pages, and the two plug-ins that expose events and
 * resource closing to them. Each command reads its arguments first and rejects the call at the
 * first bad one, so the application's state changes only after they have all passed. Both plug-ins
 * get what they work on in initialise, which therefore has to run before handle.
 */
#include "shell/plugins/core.hpp"

#include "shell/app.hpp"
#include "shell/plugins/plugin_args.hpp"

namespace quorvane::shell {

std::uint32_t ResourceTable::add(std::shared_ptr<Resource> resource) {
  std::lock_guard lock(mutex_);
  // Ids start at 1 and closing one does not free its number: after add gives 1 and close(1), the
  // next add gives 2, so a stale id does not reach the newer resource.
  const std::uint32_t rid = next_++;
  resources_[rid] = std::move(resource);
  return rid;
}

std::shared_ptr<Resource> ResourceTable::get(std::uint32_t rid) const {
  std::lock_guard lock(mutex_);
  const auto it = resources_.find(rid);
  // The caller gets shared ownership, so the resource outlives a close from another thread while
  // it is in use.
  return it == resources_.end() ? nullptr : it->second;
}

bool ResourceTable::close(std::uint32_t rid) {
  std::lock_guard lock(mutex_);
  // If the table held the last reference, the resource is destroyed here with the mutex held; its
  // destructor must not call back into this table, as the mutex is not recursive.
  return resources_.erase(rid) > 0;
}

namespace {

class EventPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "event"; }
  Status initialise(App& app) override {
    app_ = &app;
    return ok_status();
  }

  bool handle(std::string_view command, Invocation& call) override {
    // The comma yields true even when listen rejected the call: true means the call was answered,
    // not that it succeeded.
    if (command == "listen") return listen(call), true;
    if (command == "unlisten") return unlisten(call), true;
    if (command == "emit" || command == "emit_to") return emit(call), true;
    return false;
  }

 private:
  static Result<std::string> event_name(const PluginArgs& args, const Invocation& call) {
    auto event = args.string("event");
    if (!event) return event;
    // Checked before the name reaches the event registry or an emit, so listen, unlisten and emit
    // accept the same names.
    if (!is_valid_event_name(*event)) {
      return make_error("invalid args `event` for command `" + call.command +
                        "`: event names may hold only letters, digits, '-', '/', ':' and '_'");
    }
    return event;
  }

  void listen(Invocation& call) {
    auto args = PluginArgs::read(call);
    if (!args) return call.responder.reject(args.error());
    auto event = event_name(*args, call);
    if (!event) return call.responder.reject(event.error());
    auto handler = args->u32("handler");
    if (!handler) return call.responder.reject(handler.error());
    // The listener is registered under the calling web view's id. The number answered here is what
    // the page passes back as eventId, together with the same event name.
    const std::uint32_t id = app_->events().listen(call.webview.id, std::move(event).value(), *handler);
    call.responder.resolve_json(std::to_string(id));
  }

  void unlisten(Invocation& call) {
    auto args = PluginArgs::read(call);
    if (!args) return call.responder.reject(args.error());
    auto event = event_name(*args, call);
    if (!event) return call.responder.reject(event.error());
    auto id = args->u32("eventId");
    if (!id) return call.responder.reject(id.error());
    // Taking back a listener that is already gone is not an error: the page
    // may unlisten after a reload dropped it.
    app_->events().unlisten(call.webview.id, *event, *id);
    call.responder.resolve_json("null");
  }

  void emit(Invocation& call) {
    auto args = PluginArgs::read(call);
    if (!args) return call.responder.reject(args.error());
    auto event = event_name(*args, call);
    if (!event) return call.responder.reject(event.error());
    app_->emit_event(std::move(event).value(), args->json_text("payload"));
    call.responder.resolve_json("null");
  }

  App* app_ = nullptr;
};

class ResourcesPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "resources"; }
  Status initialise(App& app) override {
    // A table already managed by the application is reused, otherwise a new one is published. Code
    // that looks the table up in the application's state thus adds to the same table that close
    // removes from.
    table_ = app.state<ResourceTable>();
    if (!table_) {
      table_ = std::make_shared<ResourceTable>();
      app.manage_state(table_);
    }
    return ok_status();
  }
  bool handle(std::string_view command, Invocation& call) override {
    if (command != "close") return false;
    auto args = PluginArgs::read(call);
    if (!args) return call.responder.reject(args.error()), true;
    auto rid = args->u32("rid");
    if (!rid) return call.responder.reject(rid.error()), true;
    // An id that was never given out and one closed before are rejected alike, so a second close
    // of the same id fails.
    if (!table_->close(*rid)) return call.responder.reject("Resource id " + std::to_string(*rid) + " is invalid"), true;
    call.responder.resolve_json("null");
    return true;
  }

 private:
  std::shared_ptr<ResourceTable> table_;
};

}  // namespace

std::unique_ptr<Plugin> make_event_plugin() { return std::make_unique<EventPlugin>(); }
std::unique_ptr<Plugin> make_resources_plugin() { return std::make_unique<ResourcesPlugin>(); }

}  // namespace quorvane::shell
