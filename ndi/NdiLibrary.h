#pragma once

#include "NdiApi.h"

#include <string>

namespace ndi {

/// An NDI runtime library loaded at run time: every operation the program
/// uses is looked up by its exported name, else the library is refused as a
/// whole; the optional ones (see NdiApi) are left null when missing. A library taken stays loaded for the life of the process.
class NdiLibrary
{
public:
    enum class Outcome {
        Loaded,
        NotFound,
        Refused
    };

    struct Result
    {
        Outcome outcome = Outcome::NotFound;
        NdiApi table{};
        /// The file loaded (Loaded) or tried (Refused).
        std::string path;
        std::string version;
        /// Why the library was refused.
        std::string reason;
    };

    /// `file` is a path, or a bare name looked up through the system's loader
    /// path. A library that loads and has every operation is initialised;
    /// one whose initialisation fails is refused.
    static Result load(const std::string &file);
};

} // namespace ndi
