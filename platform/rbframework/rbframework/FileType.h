// A declared document type.
#pragma once

#include <string>

#include "rbframework/Object.h"

namespace rb {

class FileType : public Object {
public:
    std::string Name;
    std::string Extensions;
    std::string MacType;
    std::string MacCreator;
};

}  // namespace rb
