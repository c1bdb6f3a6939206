// The bus side of the automation service (sd-bus on an sd-event loop).
//
// One thread owns the bus connection and never blocks: it parses calls, answers properties,
// GetErrorText, Cancel and Release at once, and hands each archive method to the worker of its
// object. The worker runs the call and posts its result and progress back through an eventfd;
// the loop thread then emits the signals and sends the delayed reply. sd-bus objects (the
// connection, messages, slots) are only ever touched on the loop thread.
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/core/controller.h"
#include "app/core/display_text.h"
#include "app/core/front_end_texts.h"
#include "app/core/user_interface_observer.h"
#include "app/dbus/archive_object.h"
#include "app/dbus/automation_front_end.h"
#include "engine/password_delay.h"

namespace sc::dbus {

namespace {

constexpr char kPropertiesInterface[] = "org.freedesktop.DBus.Properties";

class Service;

// Everything the loop thread hears from the workers, in the order it happened.
struct WorkerEvent {
    enum class Kind { Progress, Done, Ended };
    Kind kind = Kind::Progress;
    std::uint64_t object = 0;
    std::uint32_t permille = 0;
    std::string action;
    sd_bus_message* call = nullptr;  // Done: the call to reply to (referenced by the loop)
    bool result = false;
};

struct Job {
    Method method = Method::Encrypt;
    MethodArguments args;
    sd_bus_message* call = nullptr;  // only passed back, never touched by the worker
};

struct Slot {
    Service* service = nullptr;
    std::uint64_t id = 0;
    std::string path;
    std::string owner;  // unique name of the client that made the object
    std::unique_ptr<ArchiveObject> object;
    sd_bus_slot* vtable = nullptr;
    sd_bus_slot* properties = nullptr;
    sd_bus_track* track = nullptr;
    bool ending = false;     // released or its client left: no new calls
    bool ownerGone = false;  // nobody to reply to

    // Shared with the worker.
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    bool stop = false;     // the worker ends once the queue is empty
    bool discard = false;  // queued calls are dropped, the running one cancelled
    app::CancellationToken* running = nullptr;
    std::thread worker;
};

// What the worker's operation tells the client: Progress signals, nothing else.
class BusObserver final : public app::OperationObserver {
  public:
    BusObserver(Service& service, std::uint64_t object, const app::StringTable& texts)
        : service_(service), object_(object), texts_(texts) {}
    void OnProgress(const app::OperationProgress& progress) override;
    void OnProgressEnd() override {}
    app::Answer OnQuestion(const app::OperationQuestion& /*question*/) override {
        return app::Answer::No;  // never asked: the objects answer by their policy
    }
    void OnMessage(std::string_view text, app::Icon /*icon*/) override {
        std::fprintf(stderr, "sealcase -Automation: %.*s\n", static_cast<int>(text.size()),
                     text.data());
    }
    void OnDelayWait(int seconds, std::string_view text) override {
        DelayWaitHeadless(seconds, text);
    }

  private:
    Service& service_;
    std::uint64_t object_;
    const app::StringTable& texts_;
    int lastPermille_ = -1;
    std::string lastAction_;
};

class Service {
  public:
    Service(app::SealcaseApp& app, DialogFactory dialogs)
        : app_(app), dialogs_(std::move(dialogs)) {}
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    int Run();
    void Post(WorkerEvent event);

  private:
    friend int OnCreate(sd_bus_message*, void*, sd_bus_error*);
    friend int OnMethod(sd_bus_message*, void*, sd_bus_error*);
    friend int OnErrorText(sd_bus_message*, void*, sd_bus_error*);
    friend int OnCancel(sd_bus_message*, void*, sd_bus_error*);
    friend int OnRelease(sd_bus_message*, void*, sd_bus_error*);
    friend int OnProperties(sd_bus_message*, void*, sd_bus_error*);
    friend int OnOwnerGone(sd_bus_track*, void*);
    friend int OnWake(sd_event_source*, int, uint32_t, void*);
    friend int OnIdle(sd_event_source*, uint64_t, void*);
    friend int OnStopSignal(sd_event_source*, const struct signalfd_siginfo*, void*);

    void Fail(int textId, const char* argument = nullptr) const;
    int Create(sd_bus_message* m, sd_bus_error* error);
    void WorkerLoop(Slot& slot);
    // No new calls; the worker ends after the queue (`discard`: at once, cancelling).
    void End(Slot& slot, bool discard);
    void Drain();
    void ArmIdle();
    void ShutDown();

    app::SealcaseApp& app_;
    DialogFactory dialogs_;
    sd_event* event_ = nullptr;
    sd_bus* bus_ = nullptr;
    sd_bus_slot* factory_ = nullptr;
    sd_event_source* wakeSource_ = nullptr;
    sd_event_source* idle_ = nullptr;
    std::vector<sd_event_source*> signals_;
    int wakeFd_ = -1;
    std::uint64_t idleUsec_ = 30'000'000;
    std::uint64_t nextId_ = 1;
    bool shuttingDown_ = false;
    std::map<std::uint64_t, std::unique_ptr<Slot>> slots_;

    std::mutex eventsMutex_;
    std::deque<WorkerEvent> events_;
};

// ---- arguments and properties from the bus --------------------------------------------------

int ReadValue(sd_bus_message* m, ArgumentValue& out);

// The element just peeked at is `type` with `contents`; reads it into `out`.
int ReadTyped(sd_bus_message* m, char type, const char* contents, ArgumentValue& out) {
    int r = 0;
    if (type == SD_BUS_TYPE_STRING) {
        const char* text = nullptr;
        r = sd_bus_message_read_basic(m, SD_BUS_TYPE_STRING, &text);
        if (r < 0) return r;
        out = ArgumentValue::MakeString(text);
        return 1;
    }
    if (type == SD_BUS_TYPE_VARIANT || type == SD_BUS_TYPE_ARRAY) {
        r = sd_bus_message_enter_container(m, type, contents);
        if (r < 0) return r;
        if (type == SD_BUS_TYPE_VARIANT) {
            r = ReadValue(m, out);
        } else {
            std::vector<ArgumentValue> items;
            while ((r = sd_bus_message_at_end(m, 0)) == 0) {
                ArgumentValue item;
                r = ReadValue(m, item);
                if (r < 0) return r;
                items.push_back(std::move(item));
            }
            if (r < 0) return r;
            out = ArgumentValue::MakeList(std::move(items));
        }
        if (r < 0) return r;
        r = sd_bus_message_exit_container(m);
        return r < 0 ? r : 1;
    }
    r = sd_bus_message_skip(m, nullptr);
    if (r < 0) return r;
    out = ArgumentValue::MakeOther();
    return 1;
}

int ReadValue(sd_bus_message* m, ArgumentValue& out) {
    char type = 0;
    const char* contents = nullptr;
    const int r = sd_bus_message_peek_type(m, &type, &contents);
    if (r <= 0) return r < 0 ? r : -EBADMSG;
    return ReadTyped(m, type, contents, out);
}

// A property write's value; `type` is its D-Bus type code, 0 for a type no property takes.
int ReadProperty(sd_bus_message* m, PropertyValue& out, char& type) {
    type = 0;
    char outer = 0;
    const char* contents = nullptr;
    int r = sd_bus_message_peek_type(m, &outer, &contents);
    if (r <= 0) return r < 0 ? r : -EBADMSG;
    if (outer != SD_BUS_TYPE_VARIANT || contents == nullptr || std::strlen(contents) != 1) return 1;
    r = sd_bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, contents);
    if (r < 0) return r;
    const char inner = contents[0];
    // Big enough for every basic type.
    union {
        int b;
        std::uint8_t y;
        std::int16_t n;
        std::uint16_t q;
        std::int32_t i;
        std::uint32_t u;
        std::int64_t x;
        std::uint64_t t;
        const char* s;
    } v{};
    if (std::strchr("bynqiuxts", inner) != nullptr) {
        r = sd_bus_message_read_basic(m, inner, &v);
        type = inner;
    } else {
        r = sd_bus_message_skip(m, nullptr);
    }
    if (r < 0) return r;
    switch (type) {
        case SD_BUS_TYPE_BOOLEAN:
            out = v.b != 0;
            break;
        case SD_BUS_TYPE_BYTE:
            out = std::int64_t{v.y};
            break;
        case SD_BUS_TYPE_INT16:
            out = std::int64_t{v.n};
            break;
        case SD_BUS_TYPE_UINT16:
            out = std::int64_t{v.q};
            break;
        case SD_BUS_TYPE_INT32:
            out = std::int64_t{v.i};
            break;
        case SD_BUS_TYPE_UINT32:
            out = std::int64_t{v.u};
            break;
        case SD_BUS_TYPE_INT64:
            out = v.x;
            break;
        case SD_BUS_TYPE_UINT64:
            // Only zero or not matters for a Boolean; EncryptAlgorithm refuses this type.
            out = static_cast<std::int64_t>(v.t != 0);
            break;
        case SD_BUS_TYPE_STRING:
            out = std::string(v.s);
            break;
        default:
            break;
    }
    r = sd_bus_message_exit_container(m);
    return r < 0 ? r : 1;
}

// Whether a value of D-Bus type `type` may be written to `property`: Boolean properties take b
// and every integer type, EncryptAlgorithm n, i, u and b, the texts s. Anything else is refused
// with InvalidArgs.
bool Accepts(Property property, char type) {
    switch (KindOf(property)) {
        case PropertyKind::Text:
            return type == SD_BUS_TYPE_STRING;
        case PropertyKind::Algorithm:
            return type != 0 && std::strchr("bniu", type) != nullptr;
        case PropertyKind::Boolean:
            return type != 0 && std::strchr("bynqiuxt", type) != nullptr;
    }
    return false;
}

int AppendProperty(sd_bus_message* reply, const ArchiveObject& object, Property property) {
    const PropertyValue value = object.Get(property);
    switch (KindOf(property)) {
        case PropertyKind::Boolean:
            return sd_bus_message_append(reply, "v", "b", std::get<bool>(value) ? 1 : 0);
        case PropertyKind::Algorithm:
            return sd_bus_message_append(reply, "v", "i",
                                         static_cast<int32_t>(std::get<std::int64_t>(value)));
        case PropertyKind::Text:
            return sd_bus_message_append(reply, "v", "s", std::get<std::string>(value).c_str());
    }
    return -EINVAL;
}

bool SameUnique(sd_bus_message* m, const Slot& slot) {
    const char* sender = sd_bus_message_get_sender(m);
    return sender != nullptr && slot.owner == sender;
}

int Refuse(sd_bus_error* error) {
    return sd_bus_error_set(error, SD_BUS_ERROR_ACCESS_DENIED,
                            "Only the client that created this object may use it.");
}

// ---- handlers -------------------------------------------------------------------------------

int OnCreate(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    return static_cast<Service*>(userdata)->Create(m, error);
}

int OnMethod(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    Slot& slot = *static_cast<Slot*>(userdata);
    if (!SameUnique(m, slot)) return Refuse(error);
    const std::string_view member = sd_bus_message_get_member(m);
    Job job;
    if (member == "Encrypt") {
        job.method = Method::Encrypt;
    } else if (member == "AddFiles") {
        job.method = Method::AddFiles;
    } else if (member == "CreateSFX") {
        job.method = Method::CreateSFX;
    } else if (member == "Decrypt") {
        job.method = Method::Decrypt;
    } else {
        job.method = Method::RemoveFiles;
    }
    // The call carries passwords: sd-bus wipes it when it is freed.
    int r = sd_bus_message_sensitive(m);
    if (r < 0) return r;
    const bool fiveArguments = job.method != Method::Decrypt && job.method != Method::RemoveFiles;
    ArgumentValue* targets[] = {&job.args.archive, &job.args.files, &job.args.password,
                                &job.args.historyPassword, &job.args.comment};
    for (std::size_t i = 0; i < (fiveArguments ? 5u : 3u); ++i) {
        r = ReadValue(m, *targets[i]);
        if (r < 0) return r;
    }
    job.call = sd_bus_message_ref(m);
    {
        const std::lock_guard lock(slot.mutex);
        slot.jobs.push_back(std::move(job));
    }
    slot.wake.notify_one();
    return 1;  // the worker's result is the reply
}

int OnErrorText(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    Slot& slot = *static_cast<Slot*>(userdata);
    if (!SameUnique(m, slot)) return Refuse(error);
    // D-Bus strings are UTF-8; a name from the file system need not be.
    return sd_bus_reply_method_return(m, "s", app::DisplayText(slot.object->ErrorText()).c_str());
}

int OnCancel(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    Slot& slot = *static_cast<Slot*>(userdata);
    if (!SameUnique(m, slot)) return Refuse(error);
    {
        const std::lock_guard lock(slot.mutex);
        if (slot.running != nullptr) slot.running->Cancel();
    }
    return sd_bus_reply_method_return(m, "");
}

int OnRelease(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    Slot& slot = *static_cast<Slot*>(userdata);
    if (!SameUnique(m, slot)) return Refuse(error);
    const int r = sd_bus_reply_method_return(m, "");
    slot.service->End(slot, false);
    return r;
}

// Get, Set and GetAll of the archive interface; sd-bus's own handling would refuse every write
// whose type differs from the read type.
int OnProperties(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    Slot& slot = *static_cast<Slot*>(userdata);
    const char* interface = sd_bus_message_get_interface(m);
    const char* member = sd_bus_message_get_member(m);
    if (interface == nullptr || member == nullptr ||
        std::strcmp(interface, kPropertiesInterface) != 0) {
        return 0;
    }
    const std::string_view call = member;
    if (call != "Get" && call != "Set" && call != "GetAll") return 0;
    const char* target = nullptr;
    int r = sd_bus_message_read_basic(m, SD_BUS_TYPE_STRING, &target);
    if (r < 0) return r;
    const bool ours = std::strcmp(target, kArchiveInterface) == 0;
    if (!ours && !(call == "GetAll" && target[0] == '\0')) {
        r = sd_bus_message_rewind(m, 1);
        return r < 0 ? r : 0;
    }
    if (!SameUnique(m, slot)) return Refuse(error);
    const ArchiveObject& object = *slot.object;

    if (call == "GetAll") {
        sd_bus_message* reply = nullptr;
        r = sd_bus_message_new_method_return(m, &reply);
        if (r >= 0) r = sd_bus_message_open_container(reply, SD_BUS_TYPE_ARRAY, "{sv}");
        for (const PropertyName& p : kPropertyNames) {
            if (r >= 0) r = sd_bus_message_open_container(reply, SD_BUS_TYPE_DICT_ENTRY, "sv");
            if (r >= 0) r = sd_bus_message_append_basic(reply, SD_BUS_TYPE_STRING, p.name);
            if (r >= 0) r = AppendProperty(reply, object, p.property);
            if (r >= 0) r = sd_bus_message_close_container(reply);
        }
        if (r >= 0) r = sd_bus_message_close_container(reply);
        if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return r < 0 ? r : 1;
    }
    const char* name = nullptr;
    r = sd_bus_message_read_basic(m, SD_BUS_TYPE_STRING, &name);
    if (r < 0) return r;
    const std::optional<Property> property = PropertyByName(name);
    if (!property) {
        return sd_bus_error_setf(error, SD_BUS_ERROR_UNKNOWN_PROPERTY, "Unknown property %s.",
                                 name);
    }
    if (call == "Get") {
        sd_bus_message* reply = nullptr;
        r = sd_bus_message_new_method_return(m, &reply);
        if (r >= 0) r = AppendProperty(reply, object, *property);
        if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return r < 0 ? r : 1;
    }
    PropertyValue value;
    char type = 0;
    r = ReadProperty(m, value, type);
    if (r < 0) return r;
    if (!Accepts(*property, type) || !slot.object->Set(*property, value)) {
        return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS,
                                 "Property %s does not take a value of this type.", name);
    }
    return sd_bus_reply_method_return(m, "");
}

// The vtable's getters and setters only serve the introspection data: OnProperties answers
// every Get, Set and GetAll of the archive interface first.
int GetUnused(sd_bus*, const char*, const char*, const char*, sd_bus_message*, void*,
              sd_bus_error* error) {
    return sd_bus_error_set(error, SD_BUS_ERROR_FAILED, "Unexpected property access.");
}
int SetUnused(sd_bus*, const char*, const char*, const char*, sd_bus_message*, void*,
              sd_bus_error* error) {
    return sd_bus_error_set(error, SD_BUS_ERROR_FAILED, "Unexpected property access.");
}

int OnOwnerGone(sd_bus_track* /*track*/, void* userdata) {
    Slot& slot = *static_cast<Slot*>(userdata);
    slot.ownerGone = true;
    slot.service->End(slot, true);
    return 0;
}

int OnWake(sd_event_source* /*source*/, int fd, uint32_t /*revents*/, void* userdata) {
    std::uint64_t count = 0;
    (void)!::read(fd, &count, sizeof count);
    static_cast<Service*>(userdata)->Drain();
    return 0;
}

int OnIdle(sd_event_source* /*source*/, uint64_t /*usec*/, void* userdata) {
    auto* service = static_cast<Service*>(userdata);
    if (service->slots_.empty()) {
        // Calls for the name from now on start a new service.
        (void)sd_bus_release_name(service->bus_, kServiceName);
        (void)sd_event_exit(service->event_, 0);
    }
    return 0;
}

int OnStopSignal(sd_event_source* /*source*/, const struct signalfd_siginfo* /*info*/,
                 void* userdata) {
    static_cast<Service*>(userdata)->ShutDown();
    return 0;
}

// The interface of the archive objects. Argument names and kinds are the contract.
#define SC_FIVE_ARGUMENTS \
    SD_BUS_PARAM(Archive) \
    SD_BUS_PARAM(Files)   \
    SD_BUS_PARAM(Password) SD_BUS_PARAM(PasswordLogPassword) SD_BUS_PARAM(Comment)
#define SC_THREE_ARGUMENTS SD_BUS_PARAM(Archive) SD_BUS_PARAM(Files) SD_BUS_PARAM(Password)
#define SC_PROPERTY(name, type) SD_BUS_WRITABLE_PROPERTY(name, type, GetUnused, SetUnused, 0, 0)

const sd_bus_vtable kArchiveVtable[] = {
    SD_BUS_VTABLE_START(0),
    SC_PROPERTY("CompressData", "b"),
    SC_PROPERTY("DecryptDeleteSource", "b"),
    SC_PROPERTY("DecryptFolder", "s"),
    SC_PROPERTY("EncryptDeleteSource", "b"),
    SC_PROPERTY("EncryptFolder", "s"),
    SC_PROPERTY("NoGUI", "b"),
    SC_PROPERTY("SendMail", "b"),
    SC_PROPERTY("PasswordLogEnabled", "b"),
    SC_PROPERTY("PasswordLogComment", "s"),
    SC_PROPERTY("EncryptAlgorithm", "i"),
    SD_BUS_METHOD_WITH_NAMES("AddFiles", "vvvvv", SC_FIVE_ARGUMENTS, "b", SD_BUS_PARAM(Result),
                             OnMethod, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_NAMES("CreateSFX", "vvvvv", SC_FIVE_ARGUMENTS, "b", SD_BUS_PARAM(Result),
                             OnMethod, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_NAMES("Decrypt", "vvv", SC_THREE_ARGUMENTS, "b", SD_BUS_PARAM(Result),
                             OnMethod, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_NAMES("Encrypt", "vvvvv", SC_FIVE_ARGUMENTS, "b", SD_BUS_PARAM(Result),
                             OnMethod, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_NAMES("RemoveFiles", "vvv", SC_THREE_ARGUMENTS, "b", SD_BUS_PARAM(Result),
                             OnMethod, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_NAMES("GetErrorText", "", "", "s", SD_BUS_PARAM(Text), OnErrorText,
                             SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Cancel", "", "", OnCancel, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Release", "", "", OnRelease, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL_WITH_NAMES("Progress", "us", SD_BUS_PARAM(permille) SD_BUS_PARAM(action), 0),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable kFactoryVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD_WITH_NAMES("Create", "", "", "o", SD_BUS_PARAM(Object), OnCreate,
                             SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

#undef SC_PROPERTY
#undef SC_THREE_ARGUMENTS
#undef SC_FIVE_ARGUMENTS

// ---- the observer ---------------------------------------------------------------------------

void BusObserver::OnProgress(const app::OperationProgress& progress) {
    std::string action;
    switch (progress.phase) {
        case app::OperationPhase::Started:
            break;
        case app::OperationPhase::GeneratingKey:
            action = texts_.Text(app::kTextGeneratingKey);
            break;
        case app::OperationPhase::ProcessingArchive:
            action = texts_.Text(app::kTextProcessingArchive);
            break;
        case app::OperationPhase::Entry:
            action = texts_.Format(app::kTextProgressFile, app::DisplayText(progress.entry));
            break;
        case app::OperationPhase::Cancelling:
            action = texts_.Text(app::kTextCancelling);
            break;
        case app::OperationPhase::CopyingArchive:
            action = texts_.Text(app::kTextCopyingFile);
            break;
        case app::OperationPhase::Wiping:
            action = texts_.Format(app::kTextSecurelyDeleting,
                                   app::DisplayText(std::string(progress.entry)));
            break;
    }
    const int permille = progress.permille < 0      ? 0
                         : progress.permille > 1000 ? 1000
                                                    : progress.permille;
    if (permille == lastPermille_ && action == lastAction_) return;
    lastPermille_ = permille;
    lastAction_ = action;
    WorkerEvent event;
    event.kind = WorkerEvent::Kind::Progress;
    event.object = object_;
    event.permille = static_cast<std::uint32_t>(permille);
    event.action = app::DisplayText(action);
    service_.Post(std::move(event));
}

// ---- the service ----------------------------------------------------------------------------

Service::~Service() {
    for (auto& [id, slot] : slots_) {
        End(*slot, true);
        if (slot->worker.joinable()) slot->worker.join();
        slot->object.reset();
        for (Job& job : slot->jobs) sd_bus_message_unref(job.call);
        sd_bus_track_unref(slot->track);
        sd_bus_slot_unref(slot->vtable);
        sd_bus_slot_unref(slot->properties);
    }
    slots_.clear();
    {
        const std::lock_guard lock(eventsMutex_);
        for (WorkerEvent& e : events_) sd_bus_message_unref(e.call);
        events_.clear();
    }
    for (sd_event_source* s : signals_) sd_event_source_unref(s);
    sd_event_source_unref(idle_);
    sd_event_source_unref(wakeSource_);
    sd_bus_slot_unref(factory_);
    if (bus_ != nullptr) sd_bus_flush_close_unref(bus_);
    sd_event_unref(event_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

void Service::Fail(int textId, const char* argument) const {
    const std::string text =
        argument != nullptr ? app_.Texts().Format(textId, argument) : app_.Texts().Text(textId);
    std::fprintf(stderr, "%s\n", text.c_str());
}

void Service::Post(WorkerEvent event) {
    {
        const std::lock_guard lock(eventsMutex_);
        // A newer position of the same object replaces one not yet sent.
        if (event.kind == WorkerEvent::Kind::Progress && !events_.empty() &&
            events_.back().kind == WorkerEvent::Kind::Progress &&
            events_.back().object == event.object) {
            events_.back() = std::move(event);
            return;
        }
        events_.push_back(std::move(event));
    }
    const std::uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
}

int Service::Create(sd_bus_message* m, sd_bus_error* error) {
    const char* sender = sd_bus_message_get_sender(m);
    if (sender == nullptr || shuttingDown_) {
        return sd_bus_error_set(error, SD_BUS_ERROR_FAILED, "The service is shutting down.");
    }
    auto slot = std::make_unique<Slot>();
    slot->service = this;
    slot->id = nextId_++;
    slot->path = std::string(kFactoryPath) + "/" + std::to_string(slot->id);
    slot->owner = sender;
    Slot* raw = slot.get();
    std::unique_ptr<app::UserInterface> dialogs;
    if (dialogs_) {
        // The slot outlives its object and with it these.
        dialogs = dialogs_(
            [raw] {
                const std::lock_guard lock(raw->mutex);
                return raw->running != nullptr && raw->running->Cancelled();
            },
            [raw] {
                const std::lock_guard lock(raw->mutex);
                if (raw->running != nullptr) raw->running->Cancel();
            });
    }
    slot->object = std::make_unique<ArchiveObject>(app_.Texts(), app_.Settings(),
                                                   app::ControllerServices{}, std::move(dialogs));
    // The object callback sees the property calls before sd-bus's own property handling.
    int r = sd_bus_add_object(bus_, &raw->properties, raw->path.c_str(), OnProperties, raw);
    if (r >= 0) {
        r = sd_bus_add_object_vtable(bus_, &raw->vtable, raw->path.c_str(), kArchiveInterface,
                                     kArchiveVtable, raw);
    }
    // The match is sent before the reply, so the client cannot leave unnoticed.
    if (r >= 0) r = sd_bus_track_new(bus_, &raw->track, OnOwnerGone, raw);
    if (r >= 0) r = sd_bus_track_add_name(raw->track, sender);
    if (r < 0) {
        sd_bus_track_unref(raw->track);
        sd_bus_slot_unref(raw->vtable);
        sd_bus_slot_unref(raw->properties);
        return r;
    }
    raw->worker = std::thread([this, raw] { WorkerLoop(*raw); });
    slots_.emplace(raw->id, std::move(slot));
    (void)sd_event_source_set_enabled(idle_, SD_EVENT_OFF);
    return sd_bus_reply_method_return(m, "o", raw->path.c_str());
}

void Service::WorkerLoop(Slot& slot) {
    BusObserver observer(*this, slot.id, app_.Texts());
    for (;;) {
        Job job;
        app::CancellationToken cancel;
        {
            std::unique_lock lock(slot.mutex);
            slot.wake.wait(lock, [&] { return !slot.jobs.empty() || slot.stop; });
            if (slot.discard) {
                for (Job& dropped : slot.jobs) {
                    WorkerEvent event;
                    event.kind = WorkerEvent::Kind::Done;
                    event.object = slot.id;
                    event.call = dropped.call;
                    Post(std::move(event));
                }
                slot.jobs.clear();
            }
            if (slot.jobs.empty()) break;
            job = std::move(slot.jobs.front());
            slot.jobs.pop_front();
            slot.running = &cancel;
        }
        const bool result = slot.object->Call(job.method, job.args, observer, cancel);
        {
            const std::lock_guard lock(slot.mutex);
            slot.running = nullptr;
        }
        WorkerEvent event;
        event.kind = WorkerEvent::Kind::Done;
        event.object = slot.id;
        event.call = job.call;
        event.result = result;
        Post(std::move(event));
    }
    WorkerEvent ended;
    ended.kind = WorkerEvent::Kind::Ended;
    ended.object = slot.id;
    Post(std::move(ended));
}

void Service::End(Slot& slot, bool discard) {
    if (!slot.ending) {
        slot.ending = true;
        // The path goes at once: later calls get UnknownObject.
        slot.vtable = sd_bus_slot_unref(slot.vtable);
        slot.properties = sd_bus_slot_unref(slot.properties);
    }
    {
        const std::lock_guard lock(slot.mutex);
        slot.stop = true;
        if (discard) {
            slot.discard = true;
            if (slot.running != nullptr) slot.running->Cancel();
        }
    }
    slot.wake.notify_one();
}

void Service::Drain() {
    std::deque<WorkerEvent> events;
    {
        const std::lock_guard lock(eventsMutex_);
        events.swap(events_);
    }
    for (WorkerEvent& e : events) {
        const auto it = slots_.find(e.object);
        Slot* slot = it == slots_.end() ? nullptr : it->second.get();
        switch (e.kind) {
            case WorkerEvent::Kind::Progress:
                if (slot != nullptr && !slot->ending) {
                    (void)sd_bus_emit_signal(bus_, slot->path.c_str(), kArchiveInterface,
                                             "Progress", "us", e.permille, e.action.c_str());
                }
                break;
            case WorkerEvent::Kind::Done:
                // A client that left gets no reply.
                if (slot == nullptr || !slot->ownerGone) {
                    (void)sd_bus_reply_method_return(e.call, "b", e.result ? 1 : 0);
                }
                e.call = sd_bus_message_unref(e.call);
                break;
            case WorkerEvent::Kind::Ended:
                if (slot != nullptr) {
                    if (slot->worker.joinable()) slot->worker.join();
                    // Its dialogs use the slot until they are gone.
                    slot->object.reset();
                    sd_bus_track_unref(slot->track);
                    sd_bus_slot_unref(slot->vtable);
                    sd_bus_slot_unref(slot->properties);
                    slots_.erase(it);
                }
                if (slots_.empty()) {
                    if (shuttingDown_) {
                        (void)sd_event_exit(event_, 0);
                    } else {
                        ArmIdle();
                    }
                }
                break;
        }
    }
}

void Service::ArmIdle() {
    (void)sd_event_source_set_time_relative(idle_, idleUsec_);
    (void)sd_event_source_set_enabled(idle_, SD_EVENT_ONESHOT);
}

void Service::ShutDown() {
    if (shuttingDown_) return;
    shuttingDown_ = true;
    (void)sd_bus_release_name(bus_, kServiceName);
    if (slots_.empty()) {
        (void)sd_event_exit(event_, 0);
        return;
    }
    for (auto& [id, slot] : slots_) End(*slot, true);
}

int Service::Run() {
    if (const char* value = std::getenv(kIdleVariable); value != nullptr && *value != '\0') {
        char* end = nullptr;
        const double seconds = std::strtod(value, &end);
        if (end != value && *end == '\0' && std::isfinite(seconds) && seconds >= 0) {
            idleUsec_ = static_cast<std::uint64_t>(seconds * 1e6);
        }
    } else {
        idleUsec_ = static_cast<std::uint64_t>(kDefaultIdleSeconds * 1e6);
    }
    // The loop takes these signals; the workers must never get them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    (void)pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    int r = sd_event_new(&event_);
    if (r >= 0) r = sd_bus_open_user(&bus_);
    if (r < 0) {
        Fail(app::kTextAutomationNoBus, std::strerror(-r));
        return app::kExitFailure;
    }
    const char* address = nullptr;
    if (sd_bus_get_address(bus_, &address) >= 0 && address != nullptr &&
        (std::strncmp(address, "tcp:", 4) == 0 || std::strncmp(address, "nonce-tcp:", 10) == 0)) {
        Fail(app::kTextAutomationNotLocal);
        return app::kExitFailure;
    }
    r = sd_bus_attach_event(bus_, event_, SD_EVENT_PRIORITY_NORMAL);
    if (r >= 0) {
        r = sd_bus_add_object_vtable(bus_, &factory_, kFactoryPath, kFactoryInterface,
                                     kFactoryVtable, this);
    }
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (r >= 0 && wakeFd_ < 0) r = -errno;
    if (r >= 0) r = sd_event_add_io(event_, &wakeSource_, wakeFd_, EPOLLIN, OnWake, this);
    if (r >= 0) {
        r = sd_event_add_time_relative(event_, &idle_, CLOCK_MONOTONIC, idleUsec_, 0, OnIdle, this);
    }
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        sd_event_source* source = nullptr;
        if (r >= 0) r = sd_event_add_signal(event_, &source, signal, OnStopSignal, this);
        if (source != nullptr) signals_.push_back(source);
    }
    if (r < 0) {
        Fail(app::kTextAutomationNoBus, std::strerror(-r));
        return app::kExitFailure;
    }
    r = sd_bus_request_name(bus_, kServiceName, 0);
    if (r < 0) {
        if (r == -EEXIST) {
            Fail(app::kTextAutomationNameTaken, kServiceName);
        } else {
            Fail(app::kTextAutomationNoBus, std::strerror(-r));
        }
        return app::kExitFailure;
    }
    r = sd_event_loop(event_);
    return r < 0 ? app::kExitFailure : app::kExitSuccess;
}

}  // namespace

int ServeAutomation(app::SealcaseApp& app, DialogFactory dialogs) {
    Service service(app, std::move(dialogs));
    return service.Run();
}

}  // namespace sc::dbus
