// Linked with one layer's whole library and the layers below it: it links
// only when nothing in the layer calls up the layers.
int main() { return 0; }
