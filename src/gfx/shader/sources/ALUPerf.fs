// GPU arithmetic test: repeated matrix products, colour from screen position.
// Still to be written. It will provide main; it reads uMatA, uMatAInv, uT, uViewportHeight,
// uViewportWidth.
