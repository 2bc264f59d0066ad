// Converts a cube map into an equirectangular picture.
// Still to be written. It will provide main; CubeToLatLon; it reads sCubeMap.
