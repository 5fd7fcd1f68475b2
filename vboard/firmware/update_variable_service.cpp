// The update module's variable service (SMI 0xEF): the request's address arrives in
// register word 4; the request names the parameters, which name the UTF-16 variable
// name and the data buffer. Reads and writes go to the board's variable store, the
// same one the variable mailbox serves.
#include "vboard/firmware/update_variable_service.h"

#include <cstddef>
#include <cstring>
#include <stdexcept>

#include "vboard/board_build.h"

namespace vboard {

namespace {

// The firmware's view of the shared records.
#pragma pack(push, 1)
struct AnvmDescriptor {
    uint32_t signature;
    uint32_t revision;
    uint32_t request, parameters, name, data;
};
// The record is read whole and written back whole, so the answer changes only `command` and
// `result`; `parameters` and the reserved words return as they came.
struct ServiceRequest {
    // The SMI number and the function; answered: 0 and the error code.
    struct Command {
        using Smi = RegField<uint32_t, 0, 7>;
        using Function = RegField<uint32_t, 8, 15>;  // answered: the error code
    };
    uint32_t command;
    uint32_t parameters;
    uint32_t reserved[4];
    uint32_t result;  // bit 0: failed
};
struct ServiceParameters {
    uint8_t guid[16];
    uint32_t name;
    uint32_t attributes;
    uint32_t data_size;
    uint32_t data;
};
#pragma pack(pop)
// These records lie in memory shared with the module, so an offset that moves would make the two
// sides read different fields; the build stops instead.
static_assert(sizeof(AnvmDescriptor) == 24 && offsetof(AnvmDescriptor, request) == 8 &&
                  offsetof(AnvmDescriptor, data) == 20,
              "descriptor layout");
static_assert(offsetof(ServiceRequest, result) == 24, "request layout");
static_assert(sizeof(ServiceParameters) == 32 && offsetof(ServiceParameters, name) == 16 &&
                  offsetof(ServiceParameters, data) == 28,
              "parameters layout");

constexpr uint32_t kReadVariable = 1, kWriteVariable = 3;
constexpr uint8_t kInvalidParameter = 0x82, kBufferTooSmall = 0x85, kUnsupported = 0x86,
                  kDeviceError = 0x87, kNotFound = 0x8E;
constexpr uint32_t kAnvmSignature = 0x4D564E41;  // "ANVM"

// Carries out one read or write and returns 0 or the error code. It touches the parameters, the
// data buffer and the store, and fills `call` for the log; the request record itself is answered
// by request().
uint8_t carry_out(Board &board, const ServiceParameters &p, VariableServiceCall &call,
                  uint32_t parameters_at) {
    VariableStore &store = board.variables();
    // The name: UTF-16 with its terminator inside the 512-byte name buffer.
    uint16_t name[UpdateVariableService::kNameSize / 2];
    // The whole 512-byte buffer has to be readable, even for a short name.
    if (!board.memory.read(p.name, name, sizeof name)) return kInvalidParameter;
    size_t length = 0;
    while (length < std::size(name) && name[length] != 0) ++length;
    // 256 units without a zero means the name has no terminator. An empty name is refused as well.
    if (length == std::size(name) || length == 0) return kInvalidParameter;
    call.name.assign(reinterpret_cast<const char16_t *>(name), length);
    std::memcpy(call.guid.data(), p.guid, 16);
    if (call.function == kReadVariable) {
        UefiVariable *var = store.find(call.name, call.guid);
        if (!var) return kNotFound;
        // The size is reported before the capacity check, so a caller with a short buffer learns
        // what it needs: for a 300-byte variable and a data_size of 100, data_size becomes 300 and
        // the answer is 0x85.
        const uint32_t size = uint32_t(var->data.size());
        board.memory.write(parameters_at + offsetof(ServiceParameters, data_size), &size, 4);
        if (p.data_size < size) return kBufferTooSmall;
        if (size > UpdateVariableService::kDataSize ||
            !board.memory.write(p.data, var->data.data(), size))
            return kDeviceError;
        board.memory.write(parameters_at + offsetof(ServiceParameters, attributes), &var->attributes, 4);
        return 0;
    }
    if (call.function == kWriteVariable) {
        // A write of no bytes deletes the variable. This comes before the attribute check, so a
        // delete may carry attributes of 0.
        if (p.data_size == 0) return store.erase(call.name, call.guid) ? 0 : kNotFound;
        // A stored variable needs at least one of the three lowest attribute bits: non-volatile,
        // boot-service access or runtime access.
        if (p.data_size > UpdateVariableService::kDataSize || (p.attributes & 0x7) == 0)
            return kInvalidParameter;
        call.data.resize(p.data_size);
        if (!board.memory.read(p.data, call.data.data(), p.data_size)) return kDeviceError;
        // Replaces data and attributes together. `call.data` stays filled because the call log
        // keeps the bytes.
        store.set(call.name, call.guid, call.data, p.attributes);
        return 0;
    }
    return kUnsupported;
}

// Handler for the service SMI: reads the request, lets carry_out() do the work, writes the answer
// over the request and logs the call.
void request(Board &board, const VanduRegisterBlock &regs) {
    UpdateVariableService &service = board.variable_service();
    const uint32_t at = regs.word[4];
    ServiceRequest r{};
    // A record that can't be read, or whose low command byte isn't 0xEF, gets no answer and no
    // entry in `calls`, just a note.
    if (!board.memory.read(at, &r, sizeof r) ||
        ServiceRequest::Command::Smi::Get(r.command) != UpdateVariableService::kSmi) {
        board.note("variable service: no request at " + hex(at));
        return;
    }
    VariableServiceCall call;
    call.function = ServiceRequest::Command::Function::Get(r.command);
    ServiceParameters p{};
    // Unreadable parameters don't end the request here: it is still logged, and answered with 0x82
    // unless a forced error replaces that.
    const bool have_parameters = board.memory.read(r.parameters, &p, sizeof p);
    call.attributes = p.attributes;
    call.data_size = p.data_size;
    if (!service.handles_requests) {
        call.handled = false;
        service.calls.push_back(std::move(call));
        return;  // the request stays as the module wrote it
    }
    uint8_t error = have_parameters ? carry_out(board, p, call, r.parameters) : kInvalidParameter;
    // The forced code replaces the result after carry_out() has run, so the store and the buffers
    // may have changed although the module is told of a failure.
    if (service.forced_error) error = service.forced_error;
    call.error = error;
    // The answer drops the SMI number: error 0x8E gives a command of 0x8E00 with result 1, success
    // gives 0 in both.
    r.command = ServiceRequest::Command::Function::Make(error);
    r.result = error ? 1 : 0;
    board.memory.write(at, &r, sizeof r);
    if (error)
        board.note("variable service: " + std::string(call.function == kWriteVariable ? "write" : "read") +
                   " of \"" + VariableStore::narrow(call.name) + "\" failed with " + hex(error));
    service.calls.push_back(std::move(call));
}

// Lays the buffers out from `base`, a page each for the first four: with the default 0x07B00000
// the data buffer starts at 0x07B04000 and ends before 0x07B24000.
void publish_anvm(Board &board, uint32_t base) {
    UpdateVariableService::Buffers &b = board.variable_service().anvm;
    b.descriptor = base;
    b.request = base + 0x1000;
    b.parameters = base + 0x2000;
    b.name = base + 0x3000;  // a page of its own: nothing of the service follows the name
    b.data = base + 0x4000;
    const AnvmDescriptor d{kAnvmSignature, 1, b.request, b.parameters, b.name, b.data};
    // One fill from the descriptor to the end of the data buffer clears old contents and also
    // proves that the whole range is in RAM.
    if (!board.memory.fill(base, 0, b.data + UpdateVariableService::kDataSize - base) ||
        !board.memory.write(base, &d, sizeof d))
        throw std::runtime_error("variable_service: ANVM buffers at " + hex(base) + " are not in RAM");
    board.dsdt_names["ANVM"] = base;
}

}  // namespace

Json variable_service_defaults() {
    return Json::parse(R"({ "anvm": true, "anvm_base": "0x07B00000", "handles_requests": true,
                            "error": 0 })");
}

// Starts from a fresh service, so calls logged and buffers published before a rebuild are dropped.
void build_variable_service(Board &board, const Json &section) {
    UpdateVariableService &service = board.variable_service();
    service = UpdateVariableService{};
    service.handles_requests = section["handles_requests"].get<bool>();
    service.forced_error = uint8_t(to_u64(section["error"]));
    // Without "anvm" the buffer addresses stay 0, yet the SMI works: the request's address comes
    // in a register, not from these fields.
    if (section["anvm"].get<bool>()) publish_anvm(board, uint32_t(to_u64(section["anvm_base"])));
    // The handler holds a reference to the board, which must outlive it. Smi::reset() clears
    // handlers, so this has to run after it.
    board.smi.on(UpdateVariableService::kSmi, [&board](const VanduRegisterBlock &r) { request(board, r); });
}

}  // namespace vboard
