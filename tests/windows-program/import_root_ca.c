/* Adds a PEM certificate to the machine's trusted root certificates ("Root" store of the local
 * machine), as `certutil -addstore Root` does on Windows; Wine has no certutil. The Wine runs of the
 * Windows program use it for the local bootstrap service's CA: Schannel trusts the Windows
 * certificate store only, never a file.
 *   import_root_ca.exe <ca.pem>          exit code 0 when the certificate is in the store */
#include <windows.h>
#include <wincrypt.h>
#include <stdio.h>
#include <stdlib.h>

static char *read_file(const wchar_t *path, DWORD *size)
{
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return NULL;
    DWORD length = GetFileSize(file, NULL);
    char *data = malloc(length + 1);
    DWORD read = 0;
    if (data && !(ReadFile(file, data, length, &read, NULL) && read == length)) {
        free(data);
        data = NULL;
    }
    CloseHandle(file);
    if (data) {
        data[length] = '\0';
        *size = length;
    }
    return data;
}

int wmain(int argc, wchar_t **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: import_root_ca <ca.pem>\n");
        return 2;
    }
    DWORD pem_size = 0;
    char *pem = read_file(argv[1], &pem_size);
    if (!pem) {
        fprintf(stderr, "cannot read the certificate file\n");
        return 1;
    }
    DWORD der_size = 0;
    if (!CryptStringToBinaryA(pem, pem_size, CRYPT_STRING_BASE64HEADER, NULL, &der_size, NULL, NULL)) {
        fprintf(stderr, "no PEM certificate in the file\n");
        return 1;
    }
    BYTE *der = malloc(der_size);
    CryptStringToBinaryA(pem, pem_size, CRYPT_STRING_BASE64HEADER, der, &der_size, NULL, NULL);
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                                     CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    if (!store) {
        fprintf(stderr, "cannot open the Root store: %lu\n", GetLastError());
        return 1;
    }
    BOOL added = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der, der_size,
                                                  CERT_STORE_ADD_REPLACE_EXISTING, NULL);
    if (!added)
        fprintf(stderr, "cannot add the certificate: %lu\n", GetLastError());
    CertCloseStore(store, 0);
    free(der);
    free(pem);
    return added ? 0 : 1;
}
