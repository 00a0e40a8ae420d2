#include "instance/instance_metadata.hpp"

#include "utils/json_file.hpp"
#include "utils/paths.hpp"

namespace korvel {

Result<InstanceMetadata, JsonError> parse_instance_metadata_json(std::string_view bytes) {
  return json_read<InstanceMetadata>(bytes);
}

Result<std::string, JsonError> ser_instance_metadata(const InstanceMetadata& metadata) {
  return json_write(metadata);
}

Task<Result<InstanceMetadata, InstanceMetadataError>> read_instance_metadata(
    std::filesystem::path instance_dir) {
  auto read = co_await read_json<InstanceMetadata>(instance_meta_path(instance_dir));
  if (!read) co_return Err(InstanceMetadataError(std::move(read.error())));
  co_return std::move(*read);
}

namespace {
// Takes the record by value: the task runs when awaited, and the caller's
// borrowed record need not live that long.
Task<Result<void, InstanceMetadataError>> write_owned(std::filesystem::path path,
                                                      InstanceMetadata metadata) {
  auto written = co_await write_json(std::move(path), metadata);
  if (!written) co_return Err(InstanceMetadataError(std::move(written.error())));
  co_return Result<void, InstanceMetadataError>{};
}
}  // namespace

Task<Result<void, InstanceMetadataError>> write_instance_metadata(
    std::filesystem::path instance_dir, const InstanceMetadata& metadata) {
  return write_owned(instance_meta_path(instance_dir), metadata);
}

}  // namespace korvel
