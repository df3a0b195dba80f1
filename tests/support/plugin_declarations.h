// The plug-in's nine method declarations, verbatim and in the order it
// registers them: the one copy that every test pinning or parsing them uses.
#pragma once

#include <string>
#include <vector>

namespace tinct::test {

inline const std::vector<std::string> kNineDeclarations = {
    "InvertPicture(p as Picture,mask as Picture,progress as IProgressHandler) as Picture",
    "GrayScale(src as Picture,grayscaleTypeValue as Integer,mask as Picture,progress as "
    "IProgressHandler) as Picture",
    "Brightness(src as Picture,Value as Integer,mask as Picture,progress as IProgressHandler) as "
    "Picture",
    "Contrast(src as Picture,Value as Integer,mask as Picture,progress as IProgressHandler) as "
    "Picture",
    "ColorFilter(src as Picture,red as Integer,green as Integer, blue as Integer,mask as "
    "Picture,progress as IProgressHandler) as Picture",
    "Blend(src as Picture,fillPicture as Picture,opacity as Double,fillMask as Picture,location as "
    "Point,size as Point,progress as IProgressHandler) as Picture",
    "Sepia(source as Picture,value as Integer,mask as Picture,progress as IProgressHandler) as "
    "Picture",
    "EnsurePictureBits(src as Picture,depth as Integer) as Picture",
    "EnsurePictureCompatible(src as Picture) as Picture",
};

}  // namespace tinct::test
