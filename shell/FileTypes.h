// The program's one declared document type.
#pragma once

#include "rbframework/FileType.h"
#include "rbframework/Object.h"

namespace FileTypes {

extern rb::Ref<rb::FileType> pText;
void Initialize();

}  // namespace FileTypes
