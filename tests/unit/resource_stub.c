/* Resource-only test DLLs need one object file beside their resources. */
int qzResourceStub;
