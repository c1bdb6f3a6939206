#include "sfx/string_table.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <span>
#include <vector>

#include "platform/format_text.h"
#include "platform/locale_language.h"
#include "sfx/sfx_status.h"

namespace sc::sfx {
namespace {

struct Entry {
    int base;
    std::string_view text;
};

// Where the vendor's web link leads.
constexpr std::string_view kVendorAddress = "https://www.dravens.example/sealedchamber/";

constexpr Entry kEnglish[] = {
    {100, " Ironvault® Sealedchamber - Extract "},
    {238, " Progress"},
    {245, " Question"},
    {401, "The file %s has been extracted successfully!"},
    {402, "The file %s already exists."},
    {403, " Ironvault® Sealedchamber - Extract"},
    {404, "Choose Target Directory:"},
    {500, "This executable does not contain self-extracting data!"},
    {501, "The file could not be extracted successfully!"},
    {502, "Function not implemented yet!"},
    {503, "Wrong password!"},
    {504, "This function is not supported under the current operating system!"},
    {505, "The target file already exists!"},
    {506, "Not enough memory!"},
    {507, "Encryption algorithm not supported!"},
    {508, "Password could not be encrypted!"},
    {509, "Internal error within the encryption library!"},
    {510, "Error during file decryption!"},
    {511, "Checksum could not be generated!"},
    {512, "Access denied!"},
    {513, "File could not be created!"},
    {514, "Data could not be written to the file!"},
    {515, "Target directory not found!"},
    {516, "The file has been modified (wrong checksum)!"},
    {517, "Internal error: Buffer too small!"},
    {518, "Function not supported for this version!"},
    {519, "Unsupported key size!"},
    {520, "Compression error!"},
    {521, "This is not a valid encryption archive!"},
    {522, "Not enough diskspace!"},
    {523,
     "The target file has the same name as the program. Choose a different directory for the "
     "target file!"},
    {530, "The archive is in use by another process. Try again when that process has finished."},
    {531,
     "The archive is damaged: files may be missing. The files that could be recovered have been "
     "extracted."},
    {532, "A target path passes through a symbolic link: nothing has been written through it."},
    {533, "Some files could not be extracted."},
    {534,
     "Two files differ only in letter case and the target directory cannot tell them apart: "
     "only the first one has been extracted."},
    {535, "A file would replace the archive being read: it has not been extracted."},
    {536, "%s was not extracted: %s"},
    {537, "The files have been extracted to %s."},
    {538, "Wrong password. Please enter the password again."},
    {539, "&Open Folder"},
    // FLTK's own file chooser, in its own words.
    {540, "Add to Favorites"},
    {541, "All Files (*)"},
    {542, "Custom Filter"},
    {543, "Please choose an existing file!"},
    {544, "Favorites"},
    {545, "Filename:"},
    {546, "File Systems"},
    {547, "Manage Favorites"},
    {548, "New Directory?"},
    {549, "Create a new directory."},
    {550, "Preview"},
    {551, "Save"},
    {552, "Show:"},
    {553, "Show hidden files"},
    {554, "OK"},
    {555, "Close"},
    {615, kVendorAddress},
    {618, "A wrong password has been entered earlier..."},
    {622, "Ironvault® Sealedchamber %s\nCopyright © Dravens. All rights reserved."},
    {623, "Wrong password. Next attempt is delayed..."},
    {624, "Overall progress: %d %%"},
    {625, "Generating key for encryption..."},
    {626, "File: %s"},
};

constexpr Entry kGerman[] = {
    {100, " Ironvault® Sealedchamber - Extrahieren "},
    {238, " Fortschritt"},
    {245, " Frage"},
    {401, "Die Datei %s wurde erfolgreich entpackt!"},
    {402, "Die Datei %s ist bereits vorhanden."},
    {403, " Ironvault® Sealedchamber - Extrahieren"},
    {404, "Zielverzeichnis auswählen:"},
    {500, "Diese ausführbare Datei enthält keine selbstentpackenden Daten!"},
    {501, "Die Datei konnte nicht entpackt werden!"},
    {502, "Diese Funktion ist noch nicht implementiert!"},
    {503, "Falsches Passwort!"},
    {504, "Diese Funktion wird vom aktuellen Betriebssystem nicht unterstützt!"},
    {505, "Die Zieldatei ist bereits vorhanden!"},
    {506, "Nicht genügend Arbeitsspeicher!"},
    {507, "Der Verschlüsselungsalgorithmus wird nicht unterstützt!"},
    {508, "Das Passwort konnte nicht verschlüsselt werden!"},
    {509, "Interner Fehler in der Verschlüsselungsbibliothek!"},
    {510, "Fehler beim Entschlüsseln der Datei!"},
    {511, "Die Prüfsumme konnte nicht berechnet werden!"},
    {512, "Zugriff verweigert!"},
    {513, "Die Datei konnte nicht erstellt werden!"},
    {514, "Die Daten konnten nicht in die Datei geschrieben werden!"},
    {515, "Das Zielverzeichnis wurde nicht gefunden!"},
    {516, "Die Datei wurde verändert (falsche Prüfsumme)!"},
    {517, "Interner Fehler: Der Puffer ist zu klein!"},
    {518, "Diese Funktion wird von dieser Version nicht unterstützt!"},
    {519, "Diese Schlüssellänge wird nicht unterstützt!"},
    {520, "Fehler bei der Komprimierung!"},
    {521, "Dies ist kein gültiges verschlüsseltes Archiv!"},
    {522, "Nicht genügend Speicherplatz auf dem Datenträger!"},
    {523,
     "Die Zieldatei hat denselben Namen wie das Programm. Wählen Sie ein anderes Verzeichnis "
     "für die Zieldatei!"},
    {530,
     "Das Archiv wird von einem anderen Prozess verwendet. Versuchen Sie es erneut, wenn dieser "
     "Prozess beendet ist."},
    {531,
     "Das Archiv ist beschädigt: Es können Dateien fehlen. Die Dateien, die wiederhergestellt "
     "werden konnten, wurden entpackt."},
    {532,
     "Ein Zielpfad führt über eine symbolische Verknüpfung: Darüber wurde nichts geschrieben."},
    {533, "Einige Dateien konnten nicht entpackt werden."},
    {534,
     "Zwei Dateien unterscheiden sich nur in der Groß- und Kleinschreibung, und das "
     "Zielverzeichnis kann sie nicht unterscheiden: Nur die erste wurde entpackt."},
    {535, "Eine Datei würde das gelesene Archiv ersetzen: Sie wurde nicht entpackt."},
    {536, "%s wurde nicht entpackt: %s"},
    {537, "Die Dateien wurden nach %s entpackt."},
    {538, "Falsches Passwort. Bitte geben Sie das Passwort erneut ein."},
    {539, "Ordner ö&ffnen"},
    {540, "Zu Favoriten hinzufügen"},
    {541, "Alle Dateien (*)"},
    {542, "Eigener Filter"},
    {543, "Bitte wählen Sie eine vorhandene Datei!"},
    {544, "Favoriten"},
    {545, "Dateiname:"},
    {546, "Dateisysteme"},
    {547, "Favoriten verwalten"},
    {548, "Neues Verzeichnis?"},
    {549, "Ein neues Verzeichnis anlegen."},
    {550, "Vorschau"},
    {551, "Speichern"},
    {552, "Anzeigen:"},
    {553, "Versteckte Dateien anzeigen"},
    {554, "OK"},
    {555, "Schließen"},
    {602, "Eigene verschlüsselte Archive erstellen? Hier gibt es das Programm:"},
    {603, "&Passwort:"},
    {604, "&Extrahieren"},
    {605, "&Abbrechen"},
    {607, "&Quelle:"},
    {609, "&Zielverzeichnis:"},
    {612, "Besuchen Sie unsere Website"},
    {615, kVendorAddress},
    {616, "Bitte warten..."},
    {618, "Es wurde bereits zuvor ein falsches Passwort eingegeben..."},
    {619, "Dieses Archiv wurde mit dem Verschlüsselungsverfahren AES verschlüsselt."},
    {622, "Ironvault® Sealedchamber %s\nCopyright © Dravens. Alle Rechte vorbehalten."},
    {623, "Falsches Passwort. Der nächste Versuch wird verzögert..."},
    {624, "Gesamtfortschritt: %d %%"},
    {625, "Schlüssel für die Verschlüsselung wird erzeugt..."},
    {626, "Datei: %s"},
    {628, "Ja für &alle"},
    {629, "&Ja"},
    {630, "&Nein"},
    {1017, "Möchten Sie die Datei überschreiben?"},
    {1095, " Überschreiben?"},
};

constexpr Entry kFrench[] = {
    {100, " Ironvault® Sealedchamber - Extraction "},
    {238, " Progression"},
    {245, " Question"},
    {401, "Le fichier %s a été extrait avec succès !"},
    {402, "Le fichier %s existe déjà."},
    {403, " Ironvault® Sealedchamber - Extraction"},
    {404, "Choisissez le dossier de destination :"},
    {500, "Ce fichier exécutable ne contient aucune donnée auto-extractible !"},
    {501, "Le fichier n'a pas pu être extrait !"},
    {502, "Cette fonction n'est pas encore disponible !"},
    {503, "Mot de passe incorrect !"},
    {504, "Cette fonction n'est pas prise en charge par le système d'exploitation actuel !"},
    {505, "Le fichier de destination existe déjà !"},
    {506, "Mémoire insuffisante !"},
    {507, "Algorithme de chiffrement non pris en charge !"},
    {508, "Le mot de passe n'a pas pu être chiffré !"},
    {509, "Erreur interne dans la bibliothèque de chiffrement !"},
    {510, "Erreur lors du déchiffrement du fichier !"},
    {511, "La somme de contrôle n'a pas pu être calculée !"},
    {512, "Accès refusé !"},
    {513, "Le fichier n'a pas pu être créé !"},
    {514, "Les données n'ont pas pu être écrites dans le fichier !"},
    {515, "Dossier de destination introuvable !"},
    {516, "Le fichier a été modifié (somme de contrôle incorrecte) !"},
    {517, "Erreur interne : mémoire tampon trop petite !"},
    {518, "Cette fonction n'est pas prise en charge par cette version !"},
    {519, "Taille de clé non prise en charge !"},
    {520, "Erreur de compression !"},
    {521, "Ce fichier n'est pas une archive chiffrée valide !"},
    {522, "Espace disque insuffisant !"},
    {523,
     "Le fichier de destination porte le même nom que le programme. Choisissez un autre "
     "dossier pour le fichier de destination !"},
    {602, "Vous souhaitez créer vos propres archives chiffrées ? Téléchargez le programme ici :"},
    {603, "Mot de &passe :"},
    {604, "&Extraire"},
    {605, "&Annuler"},
    {607, "&Source :"},
    {609, "&Dossier de destination :"},
    {612, "Visitez notre site web"},
    {616, "Veuillez patienter..."},
    {618, "Un mot de passe incorrect a déjà été saisi auparavant..."},
    {619, "Cette archive a été chiffrée avec l'algorithme de chiffrement AES."},
    {622, "Ironvault® Sealedchamber %s\nCopyright © Dravens. Tous droits réservés."},
    {623, "Mot de passe incorrect. La prochaine tentative est retardée..."},
    {624, "Progression globale : %d %%"},
    {625, "Génération de la clé de chiffrement..."},
    {626, "Fichier : %s"},
    {628, "Oui pour &tous"},
    {629, "&Oui"},
    {630, "&Non"},
    {1017, "Voulez-vous remplacer le fichier ?"},
    {1095, " Remplacer ?"},
};

constexpr Entry kPortuguese[] = {
    {100, " Ironvault® Sealedchamber - Extração "},
    {238, " Progresso"},
    {245, " Pergunta"},
    {401, "O arquivo %s foi extraído com sucesso!"},
    {402, "O arquivo %s já existe."},
    {403, " Ironvault® Sealedchamber - Extração"},
    {404, "Escolha a pasta de destino:"},
    {500, "Este executável não contém dados autoextraíveis!"},
    {501, "Não foi possível extrair o arquivo!"},
    {502, "Função ainda não implementada!"},
    {503, "Senha incorreta!"},
    {504, "Esta função não é compatível com o sistema operacional atual!"},
    {505, "O arquivo de destino já existe!"},
    {506, "Memória insuficiente!"},
    {507, "Algoritmo de criptografia não suportado!"},
    {508, "Não foi possível criptografar a senha!"},
    {509, "Erro interno na biblioteca de criptografia!"},
    {510, "Erro ao descriptografar o arquivo!"},
    {511, "Não foi possível gerar a soma de verificação!"},
    {512, "Acesso negado!"},
    {513, "Não foi possível criar o arquivo!"},
    {514, "Não foi possível gravar os dados no arquivo!"},
    {515, "Pasta de destino não encontrada!"},
    {516, "O arquivo foi modificado (soma de verificação incorreta)!"},
    {517, "Erro interno: buffer pequeno demais!"},
    {518, "Função não suportada nesta versão!"},
    {519, "Tamanho de chave não suportado!"},
    {520, "Erro de compactação!"},
    {521, "Este não é um arquivo criptografado válido!"},
    {522, "Espaço em disco insuficiente!"},
    {523,
     "O arquivo de destino tem o mesmo nome que o programa. Escolha outra pasta para o "
     "arquivo de destino!"},
    {602, "Quer criar seus próprios arquivos criptografados? Baixe o programa aqui:"},
    {603, "&Senha:"},
    {604, "&Extrair"},
    {605, "&Cancelar"},
    {607, "&Origem:"},
    {609, "Pasta de &destino:"},
    {612, "Visite nosso site"},
    {616, "Aguarde..."},
    {618, "Uma senha incorreta foi digitada anteriormente..."},
    {619, "Este arquivo foi criptografado com o algoritmo de criptografia AES."},
    {622, "Ironvault® Sealedchamber %s\nCopyright © Dravens. Todos os direitos reservados."},
    {623, "Senha incorreta. A próxima tentativa será adiada..."},
    {624, "Progresso geral: %d %%"},
    {625, "Gerando a chave de criptografia..."},
    {626, "Arquivo: %s"},
    {628, "Sim para &todos"},
    {629, "&Sim"},
    {630, "&Não"},
    {1017, "Deseja substituir o arquivo?"},
    {1095, " Substituir?"},
};

constexpr Entry kItalian[] = {
    {100, " Ironvault® Sealedchamber - Estrazione "},
    {238, " Avanzamento"},
    {245, " Domanda"},
    {401, "Il file %s è stato estratto correttamente!"},
    {402, "Il file %s esiste già."},
    {403, " Ironvault® Sealedchamber - Estrazione"},
    {404, "Scegliere la cartella di destinazione:"},
    {500, "Questo file eseguibile non contiene dati autoestraenti!"},
    {501, "Impossibile estrarre il file!"},
    {502, "Funzione non ancora disponibile!"},
    {503, "Password errata!"},
    {504, "Questa funzione non è supportata dal sistema operativo in uso!"},
    {505, "Il file di destinazione esiste già!"},
    {506, "Memoria insufficiente!"},
    {507, "Algoritmo di crittografia non supportato!"},
    {508, "Impossibile crittografare la password!"},
    {509, "Errore interno nella libreria di crittografia!"},
    {510, "Errore durante la decrittografia del file!"},
    {511, "Impossibile calcolare il checksum!"},
    {512, "Accesso negato!"},
    {513, "Impossibile creare il file!"},
    {514, "Impossibile scrivere i dati nel file!"},
    {515, "Cartella di destinazione non trovata!"},
    {516, "Il file è stato modificato (checksum errato)!"},
    {517, "Errore interno: buffer troppo piccolo!"},
    {518, "Funzione non supportata in questa versione!"},
    {519, "Lunghezza della chiave non supportata!"},
    {520, "Errore di compressione!"},
    {521, "Questo non è un archivio crittografato valido!"},
    {522, "Spazio su disco insufficiente!"},
    {523,
     "Il file di destinazione ha lo stesso nome del programma. Scegliere un'altra cartella "
     "per il file di destinazione!"},
    {602, "Vuoi creare anche tu archivi crittografati? Scarica il programma qui:"},
    {603, "&Password:"},
    {604, "&Estrai"},
    {605, "&Annulla"},
    {607, "&Origine:"},
    {609, "Cartella di &destinazione:"},
    {612, "Visita il nostro sito web"},
    {616, "Attendere..."},
    {618, "In precedenza è stata inserita una password errata..."},
    {619, "Questo archivio è stato crittografato con l'algoritmo di crittografia AES."},
    {622, "Ironvault® Sealedchamber %s\nCopyright © Dravens. Tutti i diritti riservati."},
    {623, "Password errata. Il prossimo tentativo sarà ritardato..."},
    {624, "Avanzamento complessivo: %d %%"},
    {625, "Generazione della chiave di crittografia..."},
    {626, "File: %s"},
    {628, "Sì a &tutti"},
    {629, "&Sì"},
    {630, "&No"},
    {1017, "Sovrascrivere il file?"},
    {1095, " Sovrascrivere?"},
};

constexpr Entry kPolish[] = {
    {100, " Ironvault® Sealedchamber - Rozpakowywanie "},
    {238, " Postęp"},
    {245, " Pytanie"},
    {401, "Plik %s został pomyślnie rozpakowany!"},
    {402, "Plik %s już istnieje."},
    {403, " Ironvault® Sealedchamber - Rozpakowywanie"},
    {404, "Wybierz folder docelowy:"},
    {500, "Ten plik wykonywalny nie zawiera danych samorozpakowujących!"},
    {501, "Nie udało się rozpakować pliku!"},
    {502, "Ta funkcja nie jest jeszcze dostępna!"},
    {503, "Nieprawidłowe hasło!"},
    {504, "Ta funkcja nie jest obsługiwana w bieżącym systemie operacyjnym!"},
    {505, "Plik docelowy już istnieje!"},
    {506, "Za mało pamięci!"},
    {507, "Algorytm szyfrowania nie jest obsługiwany!"},
    {508, "Nie udało się zaszyfrować hasła!"},
    {509, "Błąd wewnętrzny biblioteki szyfrującej!"},
    {510, "Błąd podczas odszyfrowywania pliku!"},
    {511, "Nie udało się obliczyć sumy kontrolnej!"},
    {512, "Odmowa dostępu!"},
    {513, "Nie udało się utworzyć pliku!"},
    {514, "Nie udało się zapisać danych w pliku!"},
    {515, "Nie znaleziono folderu docelowego!"},
    {516, "Plik został zmodyfikowany (nieprawidłowa suma kontrolna)!"},
    {517, "Błąd wewnętrzny: bufor jest za mały!"},
    {518, "Ta funkcja nie jest obsługiwana w tej wersji!"},
    {519, "Nieobsługiwana długość klucza!"},
    {520, "Błąd kompresji!"},
    {521, "To nie jest prawidłowe zaszyfrowane archiwum!"},
    {522, "Za mało miejsca na dysku!"},
    {523,
     "Plik docelowy ma taką samą nazwę jak program. Wybierz inny folder dla pliku "
     "docelowego!"},
    {602, "Chcesz tworzyć własne zaszyfrowane archiwa? Pobierz program tutaj:"},
    {603, "&Hasło:"},
    {604, "&Rozpakuj"},
    {605, "&Anuluj"},
    {607, "Ź&ródło:"},
    {609, "&Folder docelowy:"},
    {612, "Odwiedź naszą stronę internetową"},
    {616, "Proszę czekać..."},
    {618, "Wcześniej wprowadzono nieprawidłowe hasło..."},
    {619, "To archiwum zostało zaszyfrowane algorytmem AES."},
    {622, "Ironvault® Sealedchamber %s\nCopyright © Dravens. Wszelkie prawa zastrzeżone."},
    {623, "Nieprawidłowe hasło. Następna próba zostanie opóźniona..."},
    {624, "Postęp całkowity: %d %%"},
    {625, "Generowanie klucza szyfrowania..."},
    {626, "Plik: %s"},
    {628, "Tak na &wszystkie"},
    {629, "&Tak"},
    {630, "&Nie"},
    {1017, "Czy chcesz zastąpić ten plik?"},
    {1095, " Zastąpić?"},
};

constexpr Entry kBulgarian[] = {
    {100, " Ironvault® Sealedchamber - Разархивиране "},
    {238, " Напредък"},
    {245, " Въпрос"},
    {401, "Файлът %s беше разархивиран успешно!"},
    {402, "Файлът %s вече съществува."},
    {404, "Изберете целева папка:"},
    {500, "Този изпълним файл не съдържа данни за саморазархивиране!"},
    {501, "Файлът не можа да бъде разархивиран!"},
    {502, "Тази функция все още не е налична!"},
    {503, "Грешна парола!"},
    {504, "Тази функция не се поддържа от текущата операционна система!"},
    {505, "Целевият файл вече съществува!"},
    {506, "Недостатъчно памет!"},
    {507, "Алгоритъмът за шифроване не се поддържа!"},
    {508, "Паролата не можа да бъде шифрована!"},
    {509, "Вътрешна грешка в библиотеката за шифроване!"},
    {510, "Грешка при дешифрирането на файла!"},
    {511, "Контролната сума не можа да бъде изчислена!"},
    {512, "Достъпът е отказан!"},
    {513, "Файлът не можа да бъде създаден!"},
    {514, "Данните не можаха да бъдат записани във файла!"},
    {515, "Целевата папка не е намерена!"},
    {516, "Файлът е бил променен (грешна контролна сума)!"},
    {517, "Вътрешна грешка: буферът е твърде малък!"},
    {518, "Тази функция не се поддържа в тази версия!"},
    {519, "Неподдържана дължина на ключа!"},
    {520, "Грешка при компресирането!"},
    {521, "Това не е валиден шифрован архив!"},
    {522, "Няма достатъчно място на диска!"},
    {523, "Целевият файл има същото име като програмата. Изберете друга папка за целевия файл!"},
    {602, "Искате да създавате свои шифровани архиви? Изтеглете програмата оттук:"},
    {603, "&Парола:"},
    {604, "&Разархивирай"},
    {605, "&Отказ"},
    {607, "&Източник:"},
    {609, "&Целева папка:"},
    {612, "Посетете нашия уебсайт"},
    {615, kVendorAddress},
    {616, "Моля, изчакайте..."},
    {618, "По-рано е била въведена грешна парола..."},
    {619, "Този архив е шифрован с алгоритъма за шифроване AES."},
    {622, "Ironvault® Sealedchamber %s\nCopyright © Dravens. Всички права запазени."},
    {623, "Грешна парола. Следващият опит се отлага..."},
    {624, "Общ напредък: %d %%"},
    {625, "Генериране на ключ за шифроване..."},
    {626, "Файл: %s"},
    {628, "Да за &всички"},
    {629, "&Да"},
    {630, "&Не"},
    {1017, "Искате ли да презапишете файла?"},
    {1095, " Презаписване?"},
};

constexpr Entry kSwedish[] = {
    {100, " Ironvault® Sealedchamber - Extrahera "},
    {238, " Förlopp"},
    {245, " Fråga"},
    {401, "Filen %s har extraherats!"},
    {402, "Filen %s finns redan."},
    {404, "Välj målmapp:"},
    {500, "Den här programfilen innehåller inga självextraherande data!"},
    {501, "Det gick inte att extrahera filen!"},
    {502, "Funktionen är inte tillgänglig ännu!"},
    {503, "Fel lösenord!"},
    {504, "Den här funktionen stöds inte av det aktuella operativsystemet!"},
    {505, "Målfilen finns redan!"},
    {506, "Det finns inte tillräckligt med minne!"},
    {507, "Krypteringsalgoritmen stöds inte!"},
    {508, "Lösenordet kunde inte krypteras!"},
    {509, "Internt fel i krypteringsbiblioteket!"},
    {510, "Ett fel uppstod när filen dekrypterades!"},
    {511, "Kontrollsumman kunde inte beräknas!"},
    {512, "Åtkomst nekad!"},
    {513, "Filen kunde inte skapas!"},
    {514, "Data kunde inte skrivas till filen!"},
    {515, "Målmappen hittades inte!"},
    {516, "Filen har ändrats (felaktig kontrollsumma)!"},
    {517, "Internt fel: bufferten är för liten!"},
    {518, "Funktionen stöds inte i den här versionen!"},
    {519, "Nyckellängden stöds inte!"},
    {520, "Komprimeringsfel!"},
    {521, "Det här är inte ett giltigt krypterat arkiv!"},
    {522, "Det finns inte tillräckligt med diskutrymme!"},
    {523, "Målfilen har samma namn som programmet. Välj en annan mapp för målfilen!"},
    {602, "Vill du skapa egna krypterade arkiv? Hämta programmet här:"},
    {603, "&Lösenord:"},
    {604, "&Extrahera"},
    {605, "&Avbryt"},
    {607, "&Källa:"},
    {609, "&Målmapp:"},
    {612, "Besök vår webbplats"},
    {615, kVendorAddress},
    {616, "Vänta..."},
    {618, "Ett felaktigt lösenord har angetts tidigare..."},
    {619, "Det här arkivet krypterades med krypteringsalgoritmen AES."},
    {622, "Ironvault® Sealedchamber %s\nCopyright © Dravens. Med ensamrätt."},
    {623, "Fel lösenord. Nästa försök fördröjs..."},
    {624, "Totalt förlopp: %d %%"},
    {625, "Krypteringsnyckeln skapas..."},
    {626, "Fil: %s"},
    {1017, "Vill du skriva över filen?"},
    {1095, " Skriva över?"},
};

struct Language {
    int primary;
    std::string_view offsetText;  // stored under `primary`
    int offset;
    std::span<const Entry> texts;
};

constexpr Language kLanguages[] = {
    {kLangEnglish, "0", 0, kEnglish},
    {kLangGerman, "10000", 10000, kGerman},
    {kLangFrench, "20000", 20000, kFrench},
    {kLangPortuguese, "30000", 30000, kPortuguese},
    {kLangItalian, "40000", 40000, kItalian},
    {kLangPolish, "50000", 50000, kPolish},
    {kLangBulgarian, "60000", 60000, kBulgarian},
    {kLangSwedish, "70000", 70000, kSwedish},
};

struct Stored {
    std::uint16_t id;
    std::string_view text;
};

constexpr std::size_t kStoredCount = [] {
    std::size_t n = 0;
    for (const Language& l : kLanguages) n += 1 + l.texts.size();
    return n;
}();

constexpr std::array<Stored, kStoredCount> kTable = [] {
    std::array<Stored, kStoredCount> table{};
    std::size_t i = 0;
    for (const Language& l : kLanguages) {
        table[i++] = {static_cast<std::uint16_t>(l.primary), l.offsetText};
        for (const Entry& e : l.texts) {
            table[i++] = {static_cast<std::uint16_t>((e.base + l.offset) % 65536), e.text};
        }
    }
    std::sort(table.begin(), table.end(),
              [](const Stored& a, const Stored& b) { return a.id < b.id; });
    return table;
}();

constexpr bool IdsUnique() {
    for (std::size_t i = 1; i < kTable.size(); ++i) {
        if (kTable[i - 1].id == kTable[i].id) return false;
    }
    return true;
}
static_assert(IdsUnique(), "two texts share a stored identifier");

// English texts of the dialog templates.
constexpr Entry kTemplates[] = {
    {602, "Want to create encrypted archives yourself? Get the program here:"},
    {603, "&Password:"},
    {604, "&Extract"},
    {605, "&Cancel"},
    {607, "&Source:"},
    {609, "&Target Directory:"},
    {612, "Visit our web site"},
    {616, "Please wait..."},
    {619, "This archive was encrypted using the AES encryption algorithm."},
    {628, "Yes to &All"},
    {629, "&Yes"},
    {630, "&No"},
    {1017, "Do you want to overwrite the file?"},
    {1095, " Overwrite?"},
};

// The languages of the locales the stub knows.
constexpr int kLocaleLanguages[] = {
    kLangBulgarian, kLangGerman, kLangEnglish,    kLangSpanish, kLangFrench,
    kLangItalian,   kLangPolish, kLangPortuguese, kLangSwedish,
};

// The statuses with a message of their own, per domain; any other status gets
// text::kNotExtracted.
template <class E>
struct StatusText {
    E status;
    int text;
};

constexpr StatusText<FileError> kFileTexts[] = {
    {FileError::kDiskFull, 522},
};

// The primary language of a Windows language id when the stub knows it; else English.
int KnownPrimaryLanguage(std::uint16_t languageId) {
    const int primary = languageId & 0x3FF;
    for (const int known : kLocaleLanguages) {
        if (primary == known) return known;
    }
    return kLangEnglish;
}

constexpr StatusText<EngineError> kEngineTexts[] = {
    {EngineError::kNotImplemented, 502},
    {EngineError::kExists, 505},
    {EngineError::kNoMemory, 506},
    {EngineError::kBadAlgorithm, 507},
    {EngineError::kHash, 508},
    {EngineError::kKey, 509},
    {EngineError::kCrypt, 510},
    {EngineError::kChecksum, 511},
    {EngineError::kAccess, 512},
    {EngineError::kCreate, 513},
    {EngineError::kWrite, 522},
    {EngineError::kWriteFailed, 514},
    {EngineError::kPassword, 503},
    {EngineError::kUnsupportedSystem, 504},
    {EngineError::kBufferTooSmall, 517},
    {EngineError::kHeaderChecksum, 516},
    {EngineError::kVersion, 518},
    {EngineError::kKeySize, 519},
    {EngineError::kCompression, 520},
    {EngineError::kBadFile, 521},
    {EngineError::kPath, 515},
    {EngineError::kInUse, text::kArchiveInUse},
    {EngineError::kDamaged, text::kArchiveDamaged},
    {EngineError::kLinkRefused, text::kLinkRefused},
    {EngineError::kIncomplete, text::kIncomplete},
    {EngineError::kCaseClash, text::kCaseClash},
    {EngineError::kSelfTarget, text::kSelfTarget},
};

constexpr StatusText<SfxError> kSfxTexts[] = {
    {SfxError::kTargetIsStub, 523},
};

template <class E, std::size_t N>
constexpr std::optional<int> FindText(const StatusText<E> (&rows)[N], int value) {
    for (const StatusText<E>& r : rows) {
        if (static_cast<int>(r.status) == value) return r.text;
    }
    return std::nullopt;
}

// A bare Status is looked up in every table, so no number may be in two of them.
template <class E, std::size_t N>
constexpr bool NoneIn(const StatusText<E> (&rows)[N], const auto&... others) {
    for (const StatusText<E>& r : rows) {
        if ((FindText(others, static_cast<int>(r.status)) || ...)) return false;
    }
    return true;
}
static_assert(NoneIn(kFileTexts, kEngineTexts, kSfxTexts) && NoneIn(kEngineTexts, kSfxTexts));

}  // namespace

std::optional<std::string_view> StoredText(std::uint16_t id) {
    const auto it = std::lower_bound(kTable.begin(), kTable.end(), id,
                                     [](const Stored& s, std::uint16_t v) { return s.id < v; });
    if (it == kTable.end() || it->id != id) return std::nullopt;
    return it->text;
}

int PrimaryLanguageOfLocale(std::string_view locale) {
    return KnownPrimaryLanguage(LanguageIdForLocale(locale));
}

std::string MessageLocaleFromEnvironment() {
    return MessageLocale(LocaleEnvironment::FromProcess());
}

int LanguageOffset(int primaryLanguage) {
    if (primaryLanguage < 0 || primaryLanguage > 0xFFFF) return 0;
    const std::optional<std::string_view> text =
        StoredText(static_cast<std::uint16_t>(primaryLanguage));
    if (!text) return 0;
    int value = 0;
    const std::string_view t = text->substr(0, 7);
    const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value);
    (void)end;
    return error == std::errc() ? value : 0;
}

StringTable StringTable::FromEnvironment() {
    // The first variable set decides, even when it names a language the stub does not know.
    const std::uint16_t id =
        LocaleLanguage(LocaleEnvironment::FromProcess(), UnknownLocale::kDecides);
    return StringTable(LanguageOffset(KnownPrimaryLanguage(id)));
}

std::optional<std::string_view> StringTable::LoadLocalText(int baseId) const {
    auto nonEmpty = [](std::uint16_t id) -> std::optional<std::string_view> {
        const std::optional<std::string_view> t = StoredText(id);
        if (t && !t->empty()) return t;
        return std::nullopt;
    };
    if (offset_ != 0) {
        if (auto t = nonEmpty(static_cast<std::uint16_t>((baseId + offset_) % 65536))) return t;
    }
    return nonEmpty(static_cast<std::uint16_t>(baseId));
}

std::string_view StringTable::ControlText(int id) const {
    const std::optional<std::string_view> t = LoadLocalText(id);
    return t ? *t : TemplateText(id);
}

std::string_view StringTable::Text(int baseId) const {
    return LoadLocalText(baseId).value_or(std::string_view());
}

std::string_view TemplateText(int id) {
    for (const Entry& e : kTemplates) {
        if (e.base == id) return e.text;
    }
    return {};
}

std::string FormatText(std::string_view format, std::initializer_list<std::string_view> args) {
    const std::vector<FormatArg> list(args.begin(), args.end());
    return FormatPrintf(format, list, kPlainRules);
}

std::string WithoutAccelerator(std::string_view label) {
    std::string out;
    for (std::size_t i = 0; i < label.size(); ++i) {
        if (label[i] == '&') {
            if (i + 1 < label.size() && label[i + 1] == '&') {
                out += '&';
                ++i;
            }
            continue;
        }
        out += label[i];
    }
    return out;
}

int StatusTextId(Status status) {
    if (auto t = FindText(kFileTexts, status)) return *t;
    if (auto t = FindText(kEngineTexts, status)) return *t;
    if (auto t = FindText(kSfxTexts, status)) return *t;
    return text::kNotExtracted;
}

int StatusTextId(std::error_code status) {
    const std::error_category& category = status.category();
    std::optional<int> t;
    if (category == FileCategory()) t = FindText(kFileTexts, status.value());
    if (category == EngineCategory()) t = FindText(kEngineTexts, status.value());
    if (category == SfxCategory()) t = FindText(kSfxTexts, status.value());
    return t.value_or(text::kNotExtracted);
}

}  // namespace sc::sfx
