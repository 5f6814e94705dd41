// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/integrations/ClaudeExtensionArchive.h"

#include <zip.h>

#include <memory>
#include <stdexcept>

#include <sys/stat.h>

namespace quorvel::ClaudeExtensionArchive {

using json = nlohmann::json;

namespace {

// The libzip error text is appended only when an error is passed, e.g. "The archive could not be
// opened: <libzip text>".
[[noreturn]] void fail(const std::string& what, zip_error_t* error = nullptr) {
    throw std::runtime_error(what + (error ? std::string(": ") + zip_error_strerror(error) : std::string()));
}

json& objectMember(json& parent, const char* key) {
    // Indexing inserts null for a missing key, and any non-object (null, array, string) is
    // replaced by an empty object, so calls can be chained.
    json& member = parent[key];
    if (!member.is_object()) member = json::object();
    return member;
}

} // namespace

json withEndpoint(json manifest, const std::string& endpoint) {
    // A manifest that is not an object starts over as {}.
    if (!manifest.is_object()) manifest = json::object();
    json& config = objectMember(objectMember(manifest, "server"), "mcp_config");
    json& env = config["env"];
    // env is kept only as an object whose values are all strings. For example, {"A":"1"} keeps A
    // beside the endpoint, while {"A":1} or an array is reset to {}.
    bool allStrings = env.is_object();
    if (allStrings)
        for (const json& value : env)
            if (!value.is_string()) allStrings = false;
    if (!allStrings) env = json::object();
    // An existing endpoint value is overwritten.
    env[endpointVariable] = endpoint;
    return manifest;
}

Bytes zip(const std::vector<std::pair<std::string, Bytes>>& files) {
    zip_error_t error;
    zip_error_init(&error);
    // The guard finalises the error on every exit, throws included.
    std::unique_ptr<zip_error_t, decltype(&zip_error_fini)> errorGuard(&error, &zip_error_fini);

    // An empty, growable in-memory source that the archive writes into.
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer) fail("The archive buffer could not be made", &error);
    // Kept past zip_close, which would otherwise free the buffer holding the finished archive.
    zip_source_keep(buffer);
    // Drops our extra reference at scope exit, after the result has been read.
    std::unique_ptr<zip_source_t, decltype(&zip_source_free)> bufferGuard(buffer, &zip_source_free);

    // ZIP_TRUNCATE starts an empty archive in the buffer.
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!archive) fail("The archive could not be opened", &error);
    for (const auto& [name, bytes] : files) {
        // The archive reads the bytes when it is closed; `files` outlives that.
        zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
        const zip_int64_t index = source ? zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            // A source the archive did not take must be freed here. zip_discard then drops the
            // archive without writing.
            if (source) zip_source_free(source);
            const std::string message = zip_strerror(archive);
            zip_discard(archive);
            fail("The archive could not take " + name + ": " + message);
        }
        // The Unix mode goes in the upper 16 bits of the external attributes: regular-file type
        // bits plus 0644.
        const zip_uint32_t attributes = static_cast<zip_uint32_t>(S_IFREG | 0644) << 16;
        if (zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             attributes) != 0) {
            const std::string message = zip_strerror(archive);
            zip_discard(archive);
            fail("The archive could not mark " + name + ": " + message);
        }
    }
    // Closing writes the archive into the buffer. On failure the archive still has to be
    // discarded.
    if (zip_close(archive) != 0) {
        const std::string message = zip_strerror(archive);
        zip_discard(archive);
        fail("The archive could not be finished: " + message);
    }

    // The finished archive is read back from the kept buffer: size first, then one full read.
    zip_stat_t info;
    zip_stat_init(&info);
    if (zip_source_stat(buffer, &info) != 0 || !(info.valid & ZIP_STAT_SIZE))
        fail("The archive's size could not be read", zip_source_error(buffer));
    if (zip_source_open(buffer) != 0) fail("The archive could not be read", zip_source_error(buffer));
    Bytes result(static_cast<std::size_t>(info.size), '\0');
    const zip_int64_t read = zip_source_read(buffer, result.data(), info.size);
    zip_source_close(buffer);
    // A short read fails like an error, so a partial archive is never returned.
    if (read < 0 || static_cast<zip_uint64_t>(read) != info.size)
        fail("The archive could not be read", zip_source_error(buffer));
    return result;
}

} // namespace quorvel::ClaudeExtensionArchive
