// GPU arithmetic test: transforms aPos by world and view-projection matrices, passes the colour.
// Still to be written. It will provide main; it reads uViewProjMat, uWorldMat, aColour, aPos.
