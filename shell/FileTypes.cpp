/*
 * Builds the single text document type; pText stays empty until Initialize runs.
 */
#include "shell/FileTypes.h"

namespace FileTypes {

rb::Ref<rb::FileType> pText;

void Initialize() {
    pText = rb::New<rb::FileType>();
    pText->Name = "text";
    pText->Extensions = "";
    pText->MacType = "TEXT";
    pText->MacCreator = "R*ch";
}

}  // namespace FileTypes
