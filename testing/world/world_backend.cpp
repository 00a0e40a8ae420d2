#include "testing/world/world_backend.hpp"

#include "auth/flow.hpp"
#include "backend/install/local_create.hpp"
#include "generate/endpoints.hpp"
#include "utils/file_check.hpp"

namespace korvel::testing {

namespace {

namespace fs = std::filesystem;

using GenerateStep = decltype(LocalCreateSteps::generate);

// The generator names the published agent jar by its SHA-1 and size, which
// no stand-in matches: the record and its check take the world's jar.
Task<Result<GeneratedInstance, GenerateError>> generate_with_agent(GenerateStep generate,
                                                                   Download agent,
                                                                   GenerateSpec spec,
                                                                   GenerateLocation location,
                                                                   fs::path game_dir) {
  auto generated = co_await generate(std::move(spec), std::move(location), std::move(game_dir));
  if (!generated) co_return generated;
  auto& record = generated->metadata.authlib_injector;
  if (record.downloads && record.downloads->artifact) {
    record.downloads->artifact->sha1 = agent.sha1;
    record.downloads->artifact->size = agent.size;
  }
  for (auto& check : generated->download_tasks) {
    if (check.url != agent.url) continue;
    check.sha1 = agent.sha1;
    check.size = agent.size;
  }
  co_return generated;
}

Task<Result<InstallOutcome, GeneralError>> create_with_agent(Download agent, LocalCreateJob job) {
  LocalCreateSteps steps = LocalCreateSteps::production();
  steps.generate = [generate = steps.generate, agent](GenerateSpec spec, GenerateLocation location,
                                                      fs::path game_dir) {
    return generate_with_agent(generate, agent, std::move(spec), std::move(location),
                               std::move(game_dir));
  };
  co_return co_await create_local_instance(std::move(job), std::move(steps));
}

}  // namespace

WorldSetup::WorldSetup(const TestWorld& world)
    : world_(world), handlers_(std::make_shared<WorldHandlers>(world)) {}

void WorldSetup::configure(BackendOptions& options) const {
  options.handlers = handlers_;
  options.endpoints = world_.endpoints();
  options.java_vendor_base = world_.java_vendor_base();
  options.auth_services = world_.auth_services();
  options.system_secret_store = false;
  options.launcher_server_base =
      *Url::parse("http://localhost:" + std::to_string(closed_.port()) + "/");
}

LocalCreateFlow world_local_create(const TestWorld& world) {
  const std::string& jar = world.file(kWorldAgentPath);
  Download agent{sha1_hex_of(jar), world.endpoints().authlib_injector_jar, jar.size()};
  return [agent](LocalCreateJob job) { return create_with_agent(agent, std::move(job)); };
}

}  // namespace korvel::testing
