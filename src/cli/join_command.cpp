// sliceva-cli join MANIFEST -o OUT: the tiles of a manifest back into one image.
#include <iostream>
#include <nlohmann/json.hpp>

#include "cli/command.h"
#include "cli/messages.h"
#include "split/manifest.h"

namespace sliceva::cli {
namespace {

class JoinCommand final : public Command {
public:
    explicit JoinCommand(CLI::App& parent) {
        app_ = parent.add_subcommand(
            "join", "Put the tiles of a split's manifest back together into one image");
        app_->add_option("MANIFEST", manifest_, "The manifest written by split --manifest")
            ->required();
        app_->add_option("-o,--output", output_,
                         "The image to write; its extension chooses the format")
            ->required();
        app_->add_flag("--verify", verify_,
                       "Check every tile's SHA-256 against the manifest first");
        app_->add_flag("--json", json_, "Print the result as JSON on standard output");
    }

    // The JSON object is printed after any error line, whether or not JoinTiles raised, and the
    // exit status follows the error text alone.
    int Run() override {
        std::string error;
        try {
            // verify_ is passed straight through; the tile check it asks for happens inside
            // JoinTiles.
            JoinTiles(manifest_, output_, verify_);
        } catch (const std::exception& e) {
            error = ErrorText(e);
            PrintError(error);
        }
        if (json_) {
            nlohmann::json result = {{"manifest", manifest_}};
            // Lists the output only when JoinTiles returned without raising; otherwise the array
            // is empty.
            result["written"] =
                error.empty() ? nlohmann::json::array({output_}) : nlohmann::json::array();
            // Null rather than an empty string when nothing was raised.
            result["error"] = error.empty() ? nlohmann::json() : nlohmann::json(error);
            // One compact line, with invalid UTF-8 replaced so that dump does not raise.
            std::cout << result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                      << '\n';
        }
        // Exits 0 when no error text was recorded, and 1 otherwise.
        return error.empty() ? 0 : 1;
    }

private:
    std::string manifest_, output_;
    bool verify_ = false, json_ = false;
};

}  // namespace

std::unique_ptr<Command> MakeJoinCommand(CLI::App& parent) {
    return std::make_unique<JoinCommand>(parent);
}

}  // namespace sliceva::cli
